/*
 * Builds seeded, repeatable order histories for each user and each of the services T, P and F,
 * with each order made as a list record and a detail answer. For each history, planHistory picks
 * an order kind and a creation time, covering every kind in the current and previous billing
 * period plus the period bounds and older orders. tripOrder, parcelOrder and foodOrder then draw
 * each order's fields, varying whether values come as numbers or as text. The constructor keeps
 * the histories as built in _generated and a working copy in _histories, which addNewestOrders
 * extends at the newest end and dropAddedOrders resets. Orders are kept newest first, byId maps
 * ids to positions, and entries gives the paging order, with one order listed twice.
 */
#include "history_generator.h"

#include <QTime>

#include <algorithm>
#include <random>

namespace {

// std::mt19937's output is fixed by the standard, unlike the library's distributions, so the
// same seed gives the same histories with every compiler.
class Random {
public:
    explicit Random(quint32 seed) : _engine(seed) {}

    // Both ends are included: between(0, 99) reduces the engine output modulo 100, so chance(30)
    // is true for 30 of the 100 values. high must not be below low.
    int between(int low, int high) { return low + int(_engine() % quint32(high - low + 1)); }
    bool chance(int percent) { return between(0, 99) < percent; }
    template <typename T> const T &pick(const QList<T> &list)
    {
        // The list must not be empty.
        return list.at(between(0, int(list.size()) - 1));
    }

private:
    std::mt19937 _engine;
};

struct Person {
    QString userId;
    QString name;
};

const QList<Person> &otherPeople()
{
    static const QList<Person> people = {
        {QStringLiteral("20011"), QStringLiteral("Lê Minh Châu")},
        {QStringLiteral("20012"), QStringLiteral("Phạm Quốc Dũng")},
        {QStringLiteral("20013"), QStringLiteral("Hoàng Thu Hà")},
        {QStringLiteral("20014"), QStringLiteral("Võ Thanh Tùng")},
        {QStringLiteral("20015"), QStringLiteral("Đặng Ngọc Lan")},
    };
    return people;
}

const QList<QString> &addresses()
{
    static const QList<QString> list = {
        QStringLiteral("12 Nguyễn Huệ, Bến Nghé, Quận 1, TP. Hồ Chí Minh"),
        QStringLiteral("35 Lê Lợi, Bến Thành, Quận 1, TP. Hồ Chí Minh"),
        QStringLiteral("208 Nguyễn Trãi, Phường 3, Quận 5, TP. Hồ Chí Minh"),
        QStringLiteral("72 Lê Thánh Tôn, Bến Nghé, Quận 1, TP. Hồ Chí Minh"),
        QStringLiteral("Tòa nhà Bitexco, 2 Hải Triều, Quận 1, TP. Hồ Chí Minh"),
        QStringLiteral("Sân bay Tân Sơn Nhất, Trường Sơn, Tân Bình, TP. Hồ Chí Minh"),
        QStringLiteral("45 Võ Văn Tần, Phường 6, Quận 3, TP. Hồ Chí Minh"),
        QStringLiteral("101 Tôn Dật Tiên, Tân Phú, Quận 7, TP. Hồ Chí Minh"),
        QStringLiteral("18 Phan Văn Trị, Phường 10, Gò Vấp, TP. Hồ Chí Minh"),
        QStringLiteral("Landmark 81, 720A Điện Biên Phủ, Bình Thạnh, TP. Hồ Chí Minh"),
    };
    return list;
}

const QList<QString> &restaurants()
{
    static const QList<QString> list = {
        QStringLiteral("Phở Hòa Pasteur"),    QStringLiteral("Cơm Tấm Ba Ghiền"),
        QStringLiteral("Bún Chả Hương Liên"), QStringLiteral("Bánh Mì Huỳnh Hoa"),
        QStringLiteral("Trà Sữa Bông Sen"),   QStringLiteral("Gà Rán Phố Cổ"),
        QStringLiteral("Bún Bò Huế Đông Ba"),
    };
    return list;
}

const QList<QString> &successTexts()
{
    static const QList<QString> list = {
        QStringLiteral("Giao hàng thành công"),
        QStringLiteral("Đã giao hàng thành công"),
        QStringLiteral("Giao hàng Thành Công"),
    };
    return list;
}

Json text(const QString &value)
{
    return value.toStdString();
}

// The service writes the same value sometimes as a JSON number and sometimes as a text.
Json numberOrText(Random &rng, qint64 value, int textPercent = 30)
{
    // With the default 30, about three values in ten come as decimal text, e.g. "25000" for 25000.
    if (rng.chance(textPercent))
        return std::to_string(value);
    return value;
}

Json userIdValue(Random &rng, const QString &userId)
{
    bool ok = false;
    const qint64 number = userId.toLongLong(&ok);
    // Only ids that read as whole numbers may come as JSON numbers, and then half the time; other
    // ids always stay text.
    return ok && rng.chance(50) ? Json(number) : text(userId);
}

// "is_corp" is not what decides: it comes as a boolean, null or not at all.
void putCorpFlag(Random &rng, Json &record, bool corporate)
{
    // In 60 of 100 rolls the real flag is written, in 15 it is null, and in the remaining 25 the
    // key is left out.
    const int roll = rng.between(0, 99);
    if (roll < 60)
        record["is_corp"] = corporate;
    else if (roll < 75)
        record["is_corp"] = nullptr;
}

QDateTime randomTimeOn(Random &rng, const QDate &first, const QDate &last)
{
    // Both days can be drawn, and first == last always gives that day. last must not be before
    // first.
    const QDate day = first.addDays(rng.between(0, int(first.daysTo(last))));
    // Daytime only: keeps clear of the periods' midnight edges and of daylight-saving gaps.
    const QTime time(rng.between(6, 22), rng.between(0, 59), rng.between(0, 59));
    return QDateTime(day, time);
}

// An order before its fields are drawn.
struct Plan {
    OrderKind kind;
    QDateTime created;
};

// Whose history an order is in.
struct Owner {
    int index; // keeps the accounts' order ids apart
    QString userId;
};

int serviceIndex(QChar service)
{
    // Any character other than T or P gets index 2, the same as F.
    return service == u'T' ? 0 : service == u'P' ? 1 : 2;
}

// The seed of one history's draws; `step` tells apart the orders added to it later.
quint32 historySeed(quint32 seed, int userIndex, QChar service, int step = 0)
{
    // User, service and step each move the seed by a different multiplier, so every history and
    // every later batch draws its own values. The arithmetic wraps modulo 2^32 as quint32.
    return seed * 2654435761u + quint32(userIndex) * 7919u +
           quint32(serviceIndex(service)) * 104729u + quint32(step) * 15485863u;
}

GeneratedOrder plannedOrder(const Plan &plan)
{
    GeneratedOrder order;
    order.kind = plan.kind;
    order.created = plan.created;
    // createdMs is the key that histories are sorted by, newest first.
    order.createdMs = plan.created.toMSecsSinceEpoch();
    return order;
}

// `number` tells the orders of one history apart, in the order they were planned.
GeneratedOrder tripOrder(Random &rng, const Plan &plan, const Owner &owner, int number,
                         const GeneratorNames &names)
{
    GeneratedOrder order = plannedOrder(plan);
    Json record = Json::object();
    Json detail = Json::object();
    // Ids stay apart per account: user 2's third planned trip gets 412000000 + 2000000 + 2 =
    // 414000002, as long as a history holds fewer than a million orders.
    const qint64 id = 412000000 + qint64(owner.index) * 1000000 + number;
    order.id = QString::number(id);
    const bool zero = plan.kind == OrderKind::TripZeroAmount;
    // Amounts are multiples of 500 from 18000 to 250000, or 0 for TripZeroAmount.
    const qint64 amount = zero ? 0 : rng.between(36, 500) * 500;
    order.amount = double(amount);
    record["engagement_id"] = rng.chance(60) ? Json(id) : text(order.id);
    record["created_at"] = text(plan.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    record["amount"] = numberOrText(rng, amount);
    // Only TripDebt has a nonzero debt; other trips carry a debt of 0 in four cases out of five
    // and no key otherwise.
    if (plan.kind == OrderKind::TripDebt)
        record["debt_money"] = numberOrText(rng, rng.between(5, 30) * 1000);
    else if (rng.chance(80))
        record["debt_money"] = numberOrText(rng, 0, 20);
    record["pickup_address"] = text(rng.pick(addresses()));
    record["drop_address"] = text(rng.pick(addresses()));
    record["vehicle_type"] = rng.chance(60) ? "Xe máy" : "Ô tô 4 chỗ";
    record["status"] = zero ? "Đã hủy" : "Hoàn thành";
    // Every trip kind except TripPersonal counts as company-paid here, so TripDebt and
    // TripZeroAmount are corporate too.
    const bool corporatePayment = plan.kind != OrderKind::TripPersonal;
    putCorpFlag(rng, record, corporatePayment);

    detail["flag"] = 173;
    detail["message"] = "Thành công";
    // The detail repeats the list record's id, amount and time with the same JSON types the record
    // has.
    detail["data"] = {{"engagement_id", record["engagement_id"]},
                      {"amount", record["amount"]},
                      {"created_at", record["created_at"]}};
    static const QList<Json> personal = {Json("1"), Json(1), Json("13"), Json("2")};
    // The payment field's name comes from names. Corporate trips carry 25 as a number or as text,
    // and personal trips carry one of the listed values.
    detail[names.tripPaymentField.toStdString()] =
        corporatePayment ? numberOrText(rng, 25, 50) : rng.pick(personal);
    order.record = std::move(record);
    order.detail = std::move(detail);
    return order;
}

GeneratedOrder parcelOrder(Random &rng, const Plan &plan, const Owner &owner, int number)
{
    GeneratedOrder order = plannedOrder(plan);
    Json record = Json::object();
    Json detail = Json::object();
    // Parcel ids are text: user 1's fifth planned parcel gets VX930004.
    order.id = QStringLiteral("VX%1").arg(830000 + owner.index * 100000 + number);
    const qint64 amount = rng.between(15, 120) * 1000;
    order.amount = double(amount);
    record["order_id"] = text(order.id);
    // Parcel times are written in UTC with a Z, while trips and food keep local time with no zone.
    const QDateTime utc = plan.created.toUTC();
    // A few with fractions of a second, which are zero so that the edges stay exact.
    record["created_at"] =
        text(utc.toString(rng.chance(20) ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")
                                         : QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    record["amount"] = numberOrText(rng, amount);
    record["debt_money"] = 0;
    // ParcelCorporate comes paid, ParcelCorporateUnpaid has is_paid 0, and personal parcels have a
    // payment_mode of "1" or "13" and are paid.
    switch (plan.kind) {
    case OrderKind::ParcelCorporate:
        record["payment_mode"] = numberOrText(rng, 25, 70);
        record["is_paid"] = numberOrText(rng, 1);
        break;
    case OrderKind::ParcelCorporateUnpaid:
        record["payment_mode"] = "25";
        record["is_paid"] = numberOrText(rng, 0);
        break;
    default:
        record["payment_mode"] = rng.chance(50) ? "1" : "13";
        record["is_paid"] = 1;
        break;
    }
    record["from_address"] = text(rng.pick(addresses()));
    record["to_address"] = text(rng.pick(addresses()));
    record["receiver_name"] = text(rng.pick(otherPeople()).name);
    putCorpFlag(rng, record, plan.kind != OrderKind::ParcelPersonal);

    detail["flag"] = 140;
    detail["message"] = "Thành công";
    detail["data"] = record;
    order.record = std::move(record);
    order.detail = std::move(detail);
    return order;
}

GeneratedOrder foodOrder(Random &rng, const Plan &plan, const Owner &owner, int number,
                         const GeneratorNames &names)
{
    GeneratedOrder order = plannedOrder(plan);
    Json record = Json::object();
    Json detail = Json::object();
    const qint64 id = 6200000 + qint64(owner.index) * 100000 + number;
    order.id = QString::number(id);
    const qint64 amount = rng.between(30, 450) * 1000;
    order.amount = double(amount);
    record["order_id"] = rng.chance(50) ? Json(id) : text(order.id);
    record["created_at"] = text(plan.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    record["total_amount"] = numberOrText(rng, amount);
    QString status = rng.pick(successTexts());
    // Cancelled and failed orders replace the success text drawn above; that text still uses a
    // draw, so the sequence of later draws is the same for every kind.
    if (plan.kind == OrderKind::FoodCancelled)
        status = rng.chance(50) ? QStringLiteral("Đã hủy") : QStringLiteral("Nhà hàng đã hủy đơn");
    else if (plan.kind == OrderKind::FoodFailed)
        status = QStringLiteral("Giao hàng không thành công");
    record["display_status"] = text(status);
    const QString restaurant = rng.pick(restaurants());
    record["restaurant_name"] = text(restaurant);
    record["restaurant_address"] = text(rng.pick(addresses()));
    record["delivery_address"] = text(rng.pick(addresses()));
    if (rng.chance(90))
        record["num_item"] = rng.between(1, 6);
    putCorpFlag(rng, record, plan.kind != OrderKind::FoodPersonal);

    const bool group =
        plan.kind == OrderKind::FoodGroupWithUser || plan.kind == OrderKind::FoodGroupWithoutUser;
    const bool gift =
        plan.kind == OrderKind::FoodGiftByUser || plan.kind == OrderKind::FoodGiftByOther;
    const QString &me = owner.userId;
    QString orderer = me;
    // For gifts from others and for half of the group orders, the orderer is someone else, so the
    // detail's user_id does not name the owner.
    if (plan.kind == OrderKind::FoodGiftByOther || (group && rng.chance(50)))
        orderer = rng.pick(otherPeople()).userId;

    Json members = Json::array();
    if (group) {
        QList<Person> people;
        const int others = rng.between(1, 3);
        for (int m = 0; m < others; ++m)
            people.append(otherPeople().at((number + m) % otherPeople().size()));
        if (plan.kind == OrderKind::FoodGroupWithUser)
            people.insert(rng.between(0, int(people.size())), {me, QStringLiteral("Tôi")});
        for (const Person &person : people)
            members.push_back(
                {{"user_id", userIdValue(rng, person.userId)}, {"user_name", text(person.name)}});
    }

    static const QList<Json> done = {Json(2), Json("22"), Json("23"), Json(22)};
    Json data = Json::object();
    data["order_id"] = record["order_id"];
    data[names.foodGroupFlag.toStdString()] = group ? numberOrText(rng, 1) : numberOrText(rng, 0);
    // A gift is marked 1 as a number or as text; a non-gift is always the number 0.
    data["is_gift"] = gift ? numberOrText(rng, 1) : Json(0);
    data["user_id"] = userIdValue(rng, orderer);
    data["payment_mode"] = plan.kind == OrderKind::FoodPersonal ? Json(rng.chance(50) ? "1" : "13")
                                                                : numberOrText(rng, 25, 50);
    // Cancelled and failed orders get fixed statuses. Every other kind gets one of the done values
    // and a delivery_status of 12 as a number or as text.
    if (plan.kind == OrderKind::FoodCancelled) {
        data["status"] = "4";
        data["delivery_status"] = "0";
    } else if (plan.kind == OrderKind::FoodFailed) {
        data["status"] = 5;
        data["delivery_status"] = "13";
    } else {
        data["status"] = rng.pick(done);
        data["delivery_status"] = numberOrText(rng, 12, 50);
    }
    data["total_amount"] = record["total_amount"];
    data["restaurant_name"] = text(restaurant);

    detail["code"] = 416;
    detail["message"] = "";
    detail["data"] = data;
    detail[names.foodGroupMembers.toStdString()] = members;
    order.record = std::move(record);
    order.detail = std::move(detail);
    return order;
}

GeneratedOrder serviceOrder(QChar service, Random &rng, const Plan &plan, const Owner &owner,
                            int number, const GeneratorNames &names)
{
    if (service == u'T')
        return tripOrder(rng, plan, owner, number, names);
    if (service == u'P')
        return parcelOrder(rng, plan, owner, number);
    return foodOrder(rng, plan, owner, number, names);
}

// Every kind of the service in the current and in the previous period, corporate orders on the
// periods' bounds and older than both, then random ones up to `ordersPerService`.
QList<Plan> planHistory(Random &rng, QChar service, int ordersPerService, const QDate &today)
{
    const BillingPeriod current = billingPeriodOf(today, 0);
    const BillingPeriod previous = billingPeriodOf(today, 1);
    const QList<OrderKind> kinds = orderKindsOf(service);
    const OrderKind corporate = kinds.first();

    QList<Plan> plans;
    for (const BillingPeriod &period : {current, previous}) {
        // Draws stop at today, so the current period gets no future orders.
        const QDate last = std::min(period.end.date(), today);
        for (const OrderKind kind : kinds)
            plans.append({kind, randomTimeOn(rng, period.start.date(), last)});
    }
    // Counted if the client took the period's bounds as inside.
    plans.append({corporate, current.start});
    // previous.end is 23:59:59 on the 25th, one second before current.start.
    plans.append({corporate, previous.end});
    plans.append({corporate, previous.start});
    // Older orders fall up to twelve days before the previous period, and random ones anywhere
    // from there to today.
    const QDate oldest = previous.start.date().addDays(-12);
    for (int i = 0; i < 3; ++i)
        plans.append({corporate, randomTimeOn(rng, oldest, previous.start.date().addDays(-1))});
    // A smaller ordersPerService does not trim the fixed plans: T always gets at least 2 × 4 + 6 =
    // 14.
    while (plans.size() < ordersPerService) {
        // Half the random orders are corporate and the other half pick any kind, the corporate one
        // included, so with T's four kinds 5 in 8 come out corporate.
        const OrderKind kind = rng.chance(50) ? corporate : rng.pick(kinds);
        plans.append({kind, randomTimeOn(rng, oldest, today)});
    }
    return plans;
}

void indexById(GeneratedHistory &history)
{
    history.byId.clear();
    for (int i = 0; i < history.orders.size(); ++i)
        history.byId.insert(history.orders[i].id, i);
}

// The service sends one order again as the first of the next page (as a real one does when an
// order arrives while the client pages). Picks a counted one inside a period.
QList<int> entriesWithARepeat(const QList<GeneratedOrder> &orders, const QDate &today)
{
    const BillingPeriod current = billingPeriodOf(today, 0);
    const BillingPeriod previous = billingPeriodOf(today, 1);
    const auto inPeriod = [&](const QDateTime &t) {
        // Bounds are excluded here, so the orders placed on period bounds are never chosen.
        return (t > current.start && t < current.end) || (t > previous.start && t < previous.end);
    };
    const int pageSize = HistoryGenerator::pageSize;
    // If no page's last order qualifies, the first page's last order is repeated anyway.
    int repeated = pageSize - 1;
    // Only the last order of each full page is tried, and never the final order: with a page size
    // of 20 and 50 orders, indexes 19 and 39.
    for (int last = pageSize - 1; last < orders.size() - 1; last += pageSize) {
        const GeneratedOrder &order = orders[last];
        if (isCountedKind(order.kind) && inPeriod(order.created)) {
            repeated = last;
            break;
        }
    }
    QList<int> entries;
    for (int i = 0; i < orders.size(); ++i) {
        entries.append(i);
        // The chosen index appears twice in a row, so it ends one page and opens the next.
        if (i == repeated)
            entries.append(i);
    }
    return entries;
}

} // namespace

BillingPeriod billingPeriodOf(const QDate &today, int monthsBack)
{
    // Periods run from the 26th to the 25th. On 10 March with monthsBack 0, the period starts 26
    // February and ends 25 March; on 26 March it starts that day.
    QDate start(today.year(), today.month(), 26);
    if (today.day() < 26)
        start = start.addMonths(-1);
    // Every month has a 26th, so addMonths never clamps the start day.
    start = start.addMonths(-monthsBack);
    const QDate end = start.addMonths(1).addDays(-1);
    return {QDateTime(start, QTime(0, 0, 0)), QDateTime(end, QTime(23, 59, 59))};
}

bool isCountedKind(OrderKind kind)
{
    switch (kind) {
    case OrderKind::TripCorporate:
    case OrderKind::ParcelCorporate:
    case OrderKind::FoodCorporate:
    case OrderKind::FoodGroupWithUser:
    case OrderKind::FoodGiftByUser:
        return true;
    default:
        return false;
    }
}

QList<OrderKind> orderKindsOf(QChar service)
{
    // The corporate kind first: the fixed cases and half of the random ones are of it.
    switch (service.unicode()) {
    case u'T':
        return {OrderKind::TripCorporate, OrderKind::TripPersonal, OrderKind::TripDebt,
                OrderKind::TripZeroAmount};
    case u'P':
        return {OrderKind::ParcelCorporate, OrderKind::ParcelCorporateUnpaid,
                OrderKind::ParcelPersonal};
    case u'F':
        return {OrderKind::FoodCorporate,     OrderKind::FoodPersonal,
                OrderKind::FoodCancelled,     OrderKind::FoodFailed,
                OrderKind::FoodGroupWithUser, OrderKind::FoodGroupWithoutUser,
                OrderKind::FoodGiftByUser,    OrderKind::FoodGiftByOther};
    default:
        // Other characters have no kinds.
        return {};
    }
}

HistoryGenerator::HistoryGenerator(quint32 seed, int ordersPerService, const QDate &today,
                                   const QStringList &userIds, const GeneratorNames &names)
    : _seed(seed), _today(today), _userIds(userIds), _names(names)
{
    for (int user = 0; user < userIds.size(); ++user) {
        for (const QChar service : {u'T', u'P', u'F'})
            _generated.insert(userIds[user] + service, generate(user, service, ordersPerService));
    }
    // _generated stays as built, so dropAddedOrders can restore it.
    _histories = _generated;
}

const GeneratedHistory *HistoryGenerator::history(const QString &userId, QChar service) const
{
    const auto it = _histories.constFind(userId + service);
    return it == _histories.constEnd() ? nullptr : &it.value();
}

void HistoryGenerator::addNewestOrders(const QString &userId, QChar service, int count)
{
    const auto it = _histories.find(userId + service);
    const int userIndex = int(_userIds.indexOf(userId));
    // An unknown user or history, or a count of zero or less, leaves everything unchanged.
    if (it == _histories.end() || userIndex < 0 || count <= 0)
        return;
    GeneratedHistory &history = it.value();
    const Owner owner{userIndex, userId};
    // Seeding with the current order count makes each later call draw fresh orders while staying
    // repeatable.
    Random rng(historySeed(_seed, userIndex, service, int(history.orders.size())));
    // The personal kind, which no client counts, comes second.
    const OrderKind personal = orderKindsOf(service).at(1);

    // Late today, after every generated order (those are of daytime), each a second after the
    // one before while the day lasts.
    const QDateTime endOfToday(_today, QTime(23, 59, 59));
    QDateTime created(_today, QTime(23, 0, 0));
    if (!history.orders.isEmpty())
        created = std::max(created, history.orders.first().created.addSecs(1));
    QList<GeneratedOrder> added;
    for (int i = 0; i < count; ++i) {
        // Past 23:59:59, every further order shares that last time.
        const Plan plan{personal, std::min(created, endOfToday)};
        // prepend keeps the newest first, as in generated histories. Numbers continue after the
        // existing orders, so the new ids differ from the old ones.
        added.prepend(
            serviceOrder(service, rng, plan, owner, int(history.orders.size()) + i, _names));
        created = created.addSecs(1);
    }

    history.orders = added + history.orders;
    indexById(history);
    QList<int> entries;
    entries.reserve(count + history.entries.size());
    // New orders take the first entries and the old entries shift by count, keeping their one
    // repeat.
    for (int i = 0; i < count; ++i)
        entries.append(i);
    for (const int entry : std::as_const(history.entries))
        entries.append(entry + count);
    history.entries = std::move(entries);
}

void HistoryGenerator::dropAddedOrders()
{
    // Drops the added orders of every user at once.
    _histories = _generated;
}

GeneratedHistory HistoryGenerator::generate(int userIndex, QChar service,
                                            int ordersPerService) const
{
    Random rng(historySeed(_seed, userIndex, service));
    const Owner owner{userIndex, _userIds[userIndex]};
    const QList<Plan> plans = planHistory(rng, service, ordersPerService, _today);

    GeneratedHistory history;
    history.orders.reserve(plans.size());
    for (int i = 0; i < plans.size(); ++i)
        history.orders.append(serviceOrder(service, rng, plans[i], owner, i, _names));
    // stable_sort keeps plan order among orders created in the same millisecond.
    std::stable_sort(
        history.orders.begin(), history.orders.end(),
        [](const GeneratedOrder &a, const GeneratedOrder &b) { return a.createdMs > b.createdMs; });
    indexById(history);
    // entries is built after sorting, because it indexes orders by their position in the list.
    history.entries = entriesWithARepeat(history.orders, _today);
    return history;
}
