#pragma once

#include "order_record.h"
#include "service_kind.h"
#include "update_info.h"
#include "user_record.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

class Session;
class ServiceClient;
class PreferencesStore;

// What an order's payment detail says of it, read once where the payment is decided.
enum class PaymentVerdict {
    Corporate,
    Personal,         // paid otherwise than by the corporate account
    NotCompleted,     // cancelled, or not delivered
    OthersGroupOrder, // a group order the user is no member of
    GiftFromOther,    // a gift someone else ordered
};

// The operations on the service. Failures are thrown: ServiceError from the login operations
// and the calls, RecordError for an answer of the wrong shape. One instance per application,
// calling through its client and caching payment answers in its store.
class ApiService {
public:
    struct Options {
        // Where the update document is fetched; empty: the address supplied to the build.
        QUrl updateUrl;
    };

    ApiService(ServiceClient &http, PreferencesStore &store, const Session &config,
               Options options = {});
    ApiService(const ApiService &) = delete;
    ApiService &operator=(const ApiService &) = delete;

    ServiceClient &http() const { return _http; }

    // The payment mode that means the corporate account paid, in the environment in use.
    QString corpPaymentCode() const;

    // A null phone number fails with "Vui lòng nhập số điện thoại". Every failure is a ServiceError
    // carrying the text the user is shown.
    QCoro::Task<UserRecord> verifyPin(QString phone, QString pin);
    QCoro::Task<UserRecord> verifyOtp(QString otp, QString phone);
    // A null token fails with "Vui lòng nhập token"; failures of the call pass through unchanged.
    QCoro::Task<UserRecord> loginByToken(QString token);

    // One page of a service's history: for the offset-paged services `page` is the offset of its
    // first order, for the others the page number.
    QCoro::Task<QList<OrderRecord>> fetchHistoryPage(QString service, qint64 page);

    // Whether the corporate account paid a trip ("T") or food order ("F"); false for every other
    // service. Each order's detail is fetched once and kept in the preferences store; an answer
    // without what the decision reads is neither kept nor used. Throws ServiceError when the
    // order cannot be asked about, RecordError when the decision cannot be made (nobody signed
    // in): such an order is not known to be unpaid.
    QCoro::Task<bool> isPaidByCorporate(QString engagementId, QString service);
    // The same check, saying why an order the corporate account did not pay is not counted;
    // Personal for every other service.
    QCoro::Task<PaymentVerdict> paymentOf(QString engagementId, QString service);

    // How many payment checks of one scan are asked at once: a whole number under
    // checkConcurrencyKey in the store, held to 1 (one after the other) to maxCheckConcurrency;
    // maxCheckConcurrency when there is none.
    int checkConcurrency() const;
    inline static const QString checkConcurrencyKey = QStringLiteral("_checkConcurrency");
    static constexpr int maxCheckConcurrency = 4;

    // Fetches the published update document.
    QCoro::Task<UpdateInfo> getUpdateInfo();

    // "+84" and the number with its first "0" left out.
    static QString phoneForm(const QString &phone);
    static QString corpPaymentCodeFor(const QString &flavor);
    // Decoding the update document: the charset named by `contentType`, Latin-1 when it names
    // none or an unknown one. Throws ServiceError on bytes the charset does not allow.
    static QString decodeBody(const QByteArray &body, const QString &contentType);

private:
    QCoro::Task<UserRecord> phoneLogin(QString phone, QString codeKey, QString code);
    PaymentVerdict decide(const QString &service, const Json &answer) const;
    // The usable cached answer about an order, or nothing.
    std::optional<Json> _cachedAnswer(const ServiceKind &kind, const QString &engagementId);
    // Whether `answer` holds what the decision of `kind` reads.
    static bool _answersTheCheck(const ServiceKind &kind, const Json &answer);
    QString signedInUserId() const;

    ServiceClient &_http;
    PreferencesStore &_store;
    const Session &_config;
    Options _options;
};
