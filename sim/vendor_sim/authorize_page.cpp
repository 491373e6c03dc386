/*
 * Serves the two steps of a shop authorisation as plain HTML: a form that carries the "state"
 * token and a shop name, and the page its post leads to. Both look the authorisation up by that
 * token first and answer 404 without one. Rendering the form changes nothing; the post hands the
 * shop to SimCompleteAuthorization, whose returned text decides between the success page and a
 * 409.
 */
#include "vendor_sim/authorize_page.h"

#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/vendor_sim.h"

namespace {

// The match is case-sensitive, so "PinDuoDuo" finds its name while "pinduoduo" falls through and
// is shown as it came.
QString MarketplaceName(const QString &shopType)
{
    static const QList<QPair<QString, QString>> names{
        {QStringLiteral("taobao"), QStringLiteral("淘宝、天猫")}, {QStringLiteral("jingdong"), QStringLiteral("京东")},
        {QStringLiteral("PinDuoDuo"), QStringLiteral("拼多多")},  {QStringLiteral("weidian"), QStringLiteral("微店")},
        {QStringLiteral("douyin"), QStringLiteral("抖音")},       {QStringLiteral("kuaishou"), QStringLiteral("快手")},
        {QStringLiteral("ali1688"), QStringLiteral("1688")}};
    for (const auto &[type, name] : names)
        if (type == shopType)
            return name;
    return shopType;
}

// Escapes the title but inserts the body as it is, because the body holds markup; callers must
// escape the values they put into it. Both go in with one arg() call, so a "%1" inside the body is
// not expanded again.
TSimPage Html(int status, const QString &title, const QString &body)
{
    TSimPage page;
    page.status = status;
    page.body = QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title></head>\n"
                               "<body>\n<h1>%1</h1>\n%2</body></html>\n")
                    .arg(title.toHtmlEscaped(), body)
                    .toUtf8();
    return page;
}

TSimPage Gone()
{
    return Html(404, QStringLiteral("授权链接已失效"),
                QStringLiteral("<p>这个授权链接已经用过或不存在，请回到软件重新点击“打开授权登录网页”。</p>\n"));
}

TSimPage LoginPage(TSimContext &context)
{
    const QString stateName = context.request.Param(QStringLiteral("state"));
    const TJson authorization = SimAuthorization(context.state, stateName);
    if (!authorization.IsObject())
        return Gone();
    const QString type = authorization.ValueByName(QStringLiteral("shopType"));
    const QString marketplace = MarketplaceName(type);
    // A filled "shopName" marks an authorisation already completed: the answer is a 200 page
    // without a form, so it cannot be posted again from here.
    if (!authorization.ValueByName(QStringLiteral("shopName")).isEmpty())
        return Html(200, marketplace + QStringLiteral("店铺授权"),
                    QStringLiteral("<p>店铺 %1 已授权，请回到软件点击“授权成功后确认”。</p>\n")
                        .arg(authorization.ValueByName(QStringLiteral("shopName")).toHtmlEscaped()));
    const QString shop = SimAuthorizePage::OfferedShop(context.state, type);
    // The hidden field takes the token along to the post, where ConfirmPage needs it to find the
    // same authorisation.
    return Html(200, marketplace + QStringLiteral("店铺授权"),
                QStringLiteral("<p>Velmora 申请访问您在%1的店铺：读取订单、发货、备注和商品。</p>\n"
                               "<form method=\"post\" action=\"/%2\">\n"
                               "<input type=\"hidden\" name=\"state\" value=\"%3\">\n"
                               "<p><label>店铺 <input type=\"text\" name=\"shopName\" value=\"%4\"></label></p>\n"
                               "<p><button type=\"submit\">授权</button></p>\n"
                               "</form>\n")
                    .arg(marketplace.toHtmlEscaped(), QString::fromLatin1(SimAuthorizePage::ConfirmPath), stateName.toHtmlEscaped(),
                         shop.toHtmlEscaped()));
}

TSimPage ConfirmPage(TSimContext &context)
{
    const QString stateName = context.request.Param(QStringLiteral("state"));
    const QString shop = context.request.Param(QStringLiteral("shopName")).trimmed();
    const TJson authorization = SimAuthorization(context.state, stateName);
    if (!authorization.IsObject())
        return Gone();
    const QString title = MarketplaceName(authorization.ValueByName(QStringLiteral("shopType"))) + QStringLiteral("店铺授权");
    // The name was trimmed above, so blanks alone count as empty and end here, before
    // SimCompleteAuthorization is called.
    if (shop.isEmpty())
        return Html(409, title, QStringLiteral("<p>请填写要授权的店铺。</p>\n"));
    // An empty refusal means success; otherwise its text goes to the seller.
    const QString refusal = SimCompleteAuthorization(context.state, shop, 0, stateName);
    if (!refusal.isEmpty())
        return Html(409, title, QStringLiteral("<p>授权失败：%1</p>\n").arg(refusal.toHtmlEscaped()));
    return Html(200, title,
                QStringLiteral("<p>店铺 %1 授权成功，请回到软件点击“授权成功后确认”。</p>\n").arg(shop.toHtmlEscaped()));
}

} // namespace

QString SimAuthorizePage::OfferedShop(const TSimState &state, const QString &shopType)
{
    const TJson &names = state.data[QStringLiteral("accounts")][QStringLiteral("marketplaceShops")][shopType];
    return names.Count() > 0 ? names[0].AsString() : QString();
}

void RegisterAuthorizePages(TVendorSim &sim)
{
    sim.AddPage(QString::fromLatin1(SimAccounts::LoginPagePath), LoginPage);
    // ConfirmPath has no leading slash; the form's action adds it, and both use this one constant.
    sim.AddPage(QString::fromLatin1(SimAuthorizePage::ConfirmPath), ConfirmPage);
}
