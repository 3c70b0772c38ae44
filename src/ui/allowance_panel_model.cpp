#include "allowance_panel_model.h"

#include "app_context.h"
#include "check_context.h"
#include "current_config.h"
#include "date_time_parser.h"
#include "double_parser.h"
#include "home_page_model.h"
#include "http_utils.h"
#include "service_kind.h"
#include "session_storage.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Why a service was not counted, short enough for one line under the total.
QString reasonOf(const std::optional<ServiceSummary> &summary)
{
    if (!summary || !summary->failed())
        return QStringLiteral("lỗi");
    if (!summary->failureKind)
        return QStringLiteral("dữ liệu lỗi");
    switch (*summary->failureKind) {
    case ServiceError::Kind::Transport:
    case ServiceError::Kind::Timeout:
        return QStringLiteral("lỗi mạng");
    case ServiceError::Kind::Rule:
        return QStringLiteral("dịch vụ báo lỗi");
    case ServiceError::Kind::Decoding:
        return QStringLiteral("trả lời không đọc được");
    case ServiceError::Kind::Configuration:
        return QStringLiteral("thiếu cấu hình");
    case ServiceError::Kind::Incomplete:
        return QStringLiteral("lịch sử chưa đọc hết");
    }
    return QStringLiteral("lỗi");
}

} // namespace

AllowancePanelModel::AllowancePanelModel(QObject *parent) : AllowancePanelModel(nullptr, parent) {}

AllowancePanelModel::AllowancePanelModel(HomePageModel *home, QObject *parent) : QObject(parent)
{
    for (const ServiceKind &kind : serviceKinds()) {
        auto *row = new ServiceRowModel(kind.code, nullptr, this);
        connect(row, &ServiceRowModel::statusChanged, this, &AllowancePanelModel::_render);
        _rows.append(row);
    }
    setHome(home);
}

void AllowancePanelModel::setHome(HomePageModel *home)
{
    if (!home || home == _home)
        return;
    if (_home) {
        qWarning("AllowancePanelModel.home is set once; a different screen is ignored");
        return;
    }
    _home = home;
    MainBloc *bloc = home->bloc();
    for (ServiceRowModel *row : std::as_const(_rows))
        row->setMainBloc(bloc);
    connect(bloc, &MainBloc::periodChanged, this, &AllowancePanelModel::periodCaptionChanged);
    for (auto signal :
         {&MainBloc::periodChanged, &MainBloc::servicesChanged, &MainBloc::busyChanged,
          &MainBloc::totalChanged, &MainBloc::failedServicesChanged})
        connect(bloc, signal, this, &AllowancePanelModel::_render);
    connect(home, &HomePageModel::signedInChanged, this, &AllowancePanelModel::greetingChanged);
    for (auto signal : {&HomePageModel::signedInChanged, &HomePageModel::bodyChanged,
                        &HomePageModel::selectedMonthChanged})
        connect(home, signal, this, &AllowancePanelModel::_render);
    emit homeChanged();
    emit greetingChanged();
    emit periodCaptionChanged();
    _render();
}

QQmlListProperty<ServiceRowModel> AllowancePanelModel::rows()
{
    return QQmlListProperty<ServiceRowModel>(this, &_rows);
}

ServiceRowModel *AllowancePanelModel::row(const QString &service) const
{
    for (ServiceRowModel *row : _rows) {
        if (row->service() == service)
            return row;
    }
    return nullptr;
}

QString AllowancePanelModel::greeting() const
{
    return QStringLiteral("Chào mừng ") + (_home ? _home->userName() : QString());
}

QString AllowancePanelModel::periodCaption() const
{
    if (!_home)
        return QString();
    const QString pattern = QStringLiteral("dd/MM");
    const MainBloc *bloc = _home->bloc();
    return QStringLiteral("(tính từ 0 giờ ") +
           DateTimeParser::toStringWithFormat(bloc->periodStart(), pattern) +
           QStringLiteral(" -> 23h59' ") +
           DateTimeParser::toStringWithFormat(bloc->periodEnd(), pattern) + u')';
}

std::optional<double> AllowancePanelModel::readCap(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // Too large an exponent reads as infinity, which is no cap.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool AllowancePanelModel::editMaxCorp(const QString &text)
{
    const std::optional<double> cap = readCap(text);
    if (!cap || !_home || !_home->app())
        return false;
    _home->app()->config()->setMaxVazaZoro(*cap);
    _save();
    // Not rendered: the remaining line takes the new cap at the next change of the screen.
    return true;
}

void AllowancePanelModel::chooseMonth(const QString &month)
{
    if (_home)
        _home->setSelectedMonth(month);
}

void AllowancePanelModel::toggleService(const QString &service)
{
    if (!_home)
        return;
    MainBloc *bloc = _home->bloc();
    QStringList services = bloc->services();
    if (services.contains(service))
        services.removeOne(service);
    else
        services.append(service);
    bloc->setServices(services);
    _save();
}

void AllowancePanelModel::check()
{
    if (_home)
        _home->bloc()->startToCheck();
}

void AllowancePanelModel::share()
{
    if (_home)
        _home->bloc()->sendEmail();
}

void AllowancePanelModel::_save()
{
    if (_home && _home->app())
        _home->cacheConfig();
}

QString AllowancePanelModel::_failureText(const QString &service) const
{
    const ServiceRowModel *row = this->row(service);
    if (!row)
        return u'"' + service + QStringLiteral("\" (mã không hợp lệ)");
    return row->displayName() + QStringLiteral(" (") + reasonOf(row->bloc()->summary()) + u')';
}

void AllowancePanelModel::_render()
{
    QString totalText;
    QString remainingText;
    QString incompleteText;
    const QVariant total = _home ? _home->bloc()->total() : QVariant();
    if (total.isValid()) {
        const double spent = total.toDouble();
        const double cap = _home->app() ? _home->app()->config()->maxVazaZoro() : 0.0;
        totalText =
            QStringLiteral("Tổng cộng đã dùng : ") + DoubleParser::toVexaCurrencyFormat(spent);
        remainingText = QStringLiteral("Còn lại trong tháng : ") +
                        DoubleParser::toVexaCurrencyFormat(cap - spent);
        QStringList failed;
        for (const QString &service : _home->bloc()->failedServices())
            failed.append(_failureText(service));
        if (!failed.isEmpty())
            incompleteText = QStringLiteral("Chưa tính: ") + failed.join(QStringLiteral(", "));
    }
    if (totalText == _totalText && remainingText == _remainingText &&
        incompleteText == _incompleteText)
        return;
    _totalText = totalText;
    _remainingText = remainingText;
    _incompleteText = incompleteText;
    emit resultChanged();
}
