/*
 * Sends one hand-made request to a gateway and turns the reply into lines of text, with a dialog
 * around it. Go copies the widgets into a TCall, and Call checks the right, shapes the method
 * name, builds either a JSON object or name=value pairs, picks the credentials and formats the
 * outcome. The controller keeps nothing between calls. The dialog fills the shop box from FShops
 * in the same order, so an index in the box is also an index into FShops.
 */
#include "orders/workspace/views/api_debug.h"

#include "platform/helpers/platform_helpers.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString ApiDebugLogTag = QStringLiteral("API调试");

QString Bearer(const QString &token)
{
    return QStringLiteral("Bearer ") + token;
}

} // namespace

// Nothing is cached here, so a change of account or settings counts from the next call. An empty
// user name is refused before the settings are read, and settings without the path count as
// switched off.
bool TApiDebugController::Allowed()
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    // A staff account signs in as "seller:staff".
    if (helper.GetUserName().isEmpty() || helper.GetUserName().contains(u':'))
        return false;
    return helper.GetServerSettings().BoolByPath(QStringLiteral("System.ApiDebug"), false);
}

// The list is built once, on the first call, and the reference stays valid for the rest of the
// run.
const QStringList &TApiDebugController::FirstGateways()
{
    static const QStringList gateways{QStringLiteral("oauth"),        QStringLiteral("core-new"),         QStringLiteral("taobao-new"),
                                      QStringLiteral("taobao-jdp-new"), QStringLiteral("pinduoduo-new"),  QStringLiteral("suning-new"),
                                      QStringLiteral("ali1688-new"),  QStringLiteral("jingdong-new"),     QStringLiteral("jingdong-jdp-new"),
                                      QStringLiteral("kuaishou-v3"),  QStringLiteral("douyin-new")};
    return gateways;
}

const QStringList &TApiDebugController::LaterGateways()
{
    static const QStringList gateways{QStringLiteral("taobao-v8"), QStringLiteral("ali1688-v8"), QStringLiteral("jingdong-v8"),
                                      QStringLiteral("pinduoduo-v8"), QStringLiteral("douyin-v8"), QStringLiteral("suning-v8"),
                                      QStringLiteral("kuaishou-v8"), QStringLiteral("core-v4"), QStringLiteral("oauth-v6")};
    return gateways;
}

// Trimming comes first so that a blank typed before the name doesn't take the place of the first
// letter: " user.info.get" becomes "UserInfoGet".
QString TApiDebugController::MethodName(const QString &text)
{
    return DelimitedToPascalCase(text.trimmed(), u'.');
}

// A platform's heading has a null Shop, so picking one in the box has the same effect on Call as
// picking no shop at all.
std::vector<TApiDebugController::TShopEntry> TApiDebugController::Shops()
{
    std::vector<TShopEntry> entries;
    TShopPlatformServices &platforms = ShopPlatformServices();
    for (int p = 0; p < platforms.GetCount(); ++p) {
        const IShopPlatformServicePtr platform = platforms.GetItems(p);
        if (!platform)
            continue;
        entries.push_back({QStringLiteral("=====") + platform->GetName() + QStringLiteral("====="), nullptr});
        const IShopServicePtr shops = platform->GetShopService();
        // A platform without a shop service, or with a null snapshot, keeps its heading and simply
        // has no shops below it.
        const TShopListSnapshot snapshot = shops ? shops->GetSnapshot() : nullptr;
        for (const IShopItemPtr &shop : snapshot ? *snapshot : std::vector<IShopItemPtr>())
            if (shop)
                entries.push_back({QStringLiteral("  ") + shop->GetName(), shop});
    }
    return entries;
}

QString TApiDebugController::WithUserName(const QString &memo, const QString &userName)
{
    // Splitting an empty memo gives one empty line, not none. Dropping it keeps the result from
    // starting with a blank line.
    QStringList lines = memo.split(u'\n');
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    const QString line = QStringLiteral("userName=") + userName;
    // The part before the first "=" is compared without surrounding blanks but with its case, so "
    // userName = old" matches and "username=old" doesn't. A bare "userName" matches too, as a line
    // without "=" counts whole. The first match is replaced and the rest of the memo stays: "a=1",
    // "userName=old" with "bob" gives "a=1", "userName=bob".
    for (QString &existing : lines)
        if (existing.section(u'=', 0, 0).trimmed() == u"userName") {
            existing = line;
            return lines.join(u'\n');
        }
    lines << line;
    return lines.join(u'\n');
}

QStringList TApiDebugController::Call(const TCall &call) const
{
    // The right is tested here, before anything is built or sent, so it holds for whoever calls
    // and not just for the dialog.
    if (!Allowed())
        throw ENoticeOnlyError(QString::fromUtf8(NoRightMessage));
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QString method = MethodName(call.Method);
    const QString gateway = call.Gateway.trimmed();
    IVlmResponsePtr reply;
    if (call.JsonParams) {
        TJson params;
        // Valid JSON is not enough: an array or a plain value is turned away as well, since the
        // fields below are set on an object. The message comes back as the result, with no request
        // made and no log line written.
        if (!params.TryParse(call.Params.toUtf8()) || !params.IsObject())
            return {QStringLiteral("[错误]参数内容不是有效的JSON格式")};
        // The pre-login token wins over a chosen shop. With JSON parameters a shop is named by its
        // id and its own token isn't used, unlike in the name=value branch.
        if (call.UseAesToken)
            params.Set(QStringLiteral("@Authorization"), Bearer(helper.GetPreloginToken()));
        else if (call.Shop)
            params.Set(QStringLiteral("shopId"), TJson(call.Shop->GetId()));
        else
            params.Set(QStringLiteral("@Authorization"), Bearer(helper.GetAccessToken()));
        reply = helper.Rest(method, QStringList(), true, {}, gateway, params);
    } else {
        THttpPairs pairs;
        for (const QString &line : call.Params.split(u'\n')) {
            if (line.trimmed().isEmpty())
                continue;
            THttpPair pair;
            // Only the first "=" splits the line, so "filter=a=b" gives the name "filter" and the
            // value "a=b". A line without "=" becomes a name with an empty value. Blanks around
            // either part are handed on as typed.
            const qsizetype equals = line.indexOf(u'=');
            pair.SetPair(equals < 0 ? line : line.left(equals), equals < 0 ? QString() : line.mid(equals + 1), true, true, false);
            pairs.push_back(pair);
        }
        // The token goes as the request's authorisation header, never as a parameter of the body.
        THttpPair authorization;
        // The order of choice is the same as for JSON, but here a chosen shop supplies its own
        // access token.
        const QString token = call.UseAesToken ? helper.GetPreloginToken()
                              : call.Shop      ? call.Shop->GetAccessToken()
                                               : helper.GetAccessToken();
        authorization.SetPair(QStringLiteral("@Authorization"), Bearer(token), true, false, true);
        pairs.push_back(authorization);
        reply = helper.Rest(method, pairs, gateway, {}, true);
    }
    // The log line names the user, the gateway and the method, and leaves out parameters and
    // token. It is written for failed replies too, but not when Rest throws.
    TLog::Info(ApiDebugLogTag, QStringLiteral("用户 %1 调用 %2/%3").arg(helper.GetUserName(), gateway, method));
    QStringList lines;
    // Without a reply the list is empty, so the dialog adds nothing to its result memo.
    if (!reply)
        return lines;
    const QString elapsed = QString::number(reply->GetUsedTime());
    if (reply->GetSuccess()) {
        lines << QStringLiteral("请求 ") + method + QStringLiteral(" 执行成功,用时 ") + elapsed + QStringLiteral("ms :");
        lines << QString::fromUtf8(reply->GetData().ToUtf8(true));
        return lines;
    }
    lines << QStringLiteral("请求 ") + method + QStringLiteral(" 执行失败,用时 ") + elapsed + QStringLiteral("ms :");
    // Status 200 without success means the gateway did answer and refused in its own terms, so its
    // code and message are shown. With another status the HTTP status line is shown instead.
    if (reply->GetHttpStatus() == 200) {
        lines << QStringLiteral("错误代码:") + QString::number(reply->GetCode());
        lines << QStringLiteral("错误消息:") + reply->GetMessage();
        if (!reply->GetHelpText().isEmpty())
            lines << QStringLiteral("帮助:") + reply->GetHelpText();
    } else {
        lines << QStringLiteral("HTTP 错误") + QString::number(reply->GetHttpStatus()) + u':' + reply->GetStatusText();
    }
    return lines;
}

TfrmApiDebug::TfrmApiDebug(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmApiDebug"));
    setWindowTitle(TApiDebugController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    cbxGateway = new QComboBox(this);
    cbxGateway->setObjectName(QStringLiteral("cbxGateway"));
    cbxGateway->setEditable(true);
    cbxGateway->addItems(TApiDebugController::FirstGateways());
    // Adding items to an empty box selects the first one, so the default text has to be set
    // afterwards. This also happens before editTextChanged is connected, otherwise it would
    // already swap the gateway list.
    cbxGateway->setEditText(QStringLiteral("core"));
    cbxMethod = new QComboBox(this);
    cbxMethod->setObjectName(QStringLiteral("cbxMethod"));
    cbxMethod->setEditable(true);
    pbGo = new QPushButton(QStringLiteral("测试"), this);
    pbGo->setObjectName(QStringLiteral("pbGo"));
    bar->addWidget(new QLabel(QStringLiteral("网关:"), this));
    bar->addWidget(cbxGateway);
    bar->addWidget(new QLabel(QStringLiteral("请求方法:"), this));
    bar->addWidget(cbxMethod, 1);
    bar->addWidget(pbGo);
    layout->addLayout(bar);

    auto *split = new QSplitter(Qt::Vertical, this);
    auto *request = new QTabWidget(split);
    auto *paramsPage = new QWidget(request);
    auto *paramsLayout = new QHBoxLayout(paramsPage);
    mmParams = new QPlainTextEdit(paramsPage);
    mmParams->setObjectName(QStringLiteral("mmParams"));
    auto *side = new QVBoxLayout;
    auto *addUser = new QPushButton(QStringLiteral("添加当前账号参数"), paramsPage);
    addUser->setObjectName(QStringLiteral("sbAddUserName"));
    cbxShops = new QComboBox(paramsPage);
    cbxShops->setObjectName(QStringLiteral("cbxShops"));
    cbxShops->setToolTip(QStringLiteral("选择店铺参数"));
    chkUseAesToken = new QCheckBox(QStringLiteral("使用 AESToken"), paramsPage);
    chkUseAesToken->setObjectName(QStringLiteral("chkUseAesToken"));
    chkJsonParams = new QCheckBox(QStringLiteral("Json 格式参数"), paramsPage);
    chkJsonParams->setObjectName(QStringLiteral("chkJsonParams"));
    // Matches the default of TCall::JsonParams.
    chkJsonParams->setChecked(true);
    side->addWidget(addUser);
    side->addWidget(cbxShops);
    side->addWidget(chkUseAesToken);
    side->addWidget(chkJsonParams);
    side->addStretch(1);
    paramsLayout->addWidget(mmParams, 1);
    paramsLayout->addLayout(side);
    request->addTab(paramsPage, QStringLiteral("参数"));
    auto *response = new QTabWidget(split);
    mmResult = new QPlainTextEdit(response);
    mmResult->setObjectName(QStringLiteral("mmResult"));
    mmResult->setReadOnly(true);
    response->addTab(mmResult, QStringLiteral("响应"));
    layout->addWidget(split, 1);

    // The shops are listed the first time the list is opened.
    FShops = TApiDebugController::Shops();
    for (const TApiDebugController::TShopEntry &entry : FShops)
        cbxShops->addItem(entry.Text);
    // The box selects its first entry when filled, which would be a platform's heading. With -1
    // the dialog starts without a shop.
    cbxShops->setCurrentIndex(-1);
    // The swap happens once, at the first change of the text, whether typed or picked from the
    // list; the flag ends later calls at once.
    connect(cbxGateway, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (FGatewaysReplaced)
            return;
        FGatewaysReplaced = true;
        // Clearing and refilling the box changes its text several times; the blocker keeps those
        // steps from being signalled. The user's text is put back last, because clear() wipes it
        // and addItems() selects the first new entry.
        const QSignalBlocker quiet(cbxGateway);
        cbxGateway->clear();
        cbxGateway->addItems(TApiDebugController::LaterGateways());
        cbxGateway->setEditText(text);
    });
    connect(addUser, &QPushButton::clicked, this, [this] {
        mmParams->setPlainText(TApiDebugController::WithUserName(mmParams->toPlainText(), TVlmHelper::GetCurrent().GetUserName()));
    });
    connect(pbGo, &QPushButton::clicked, this, &TfrmApiDebug::Go);
    resize(900, 640);
}

void TfrmApiDebug::Go()
{
    TApiDebugController::TCall call;
    call.Gateway = cbxGateway->currentText();
    call.Method = cbxMethod->currentText();
    call.Params = mmParams->toPlainText();
    call.JsonParams = chkJsonParams->isChecked();
    call.UseAesToken = chkUseAesToken->isChecked();
    const int shop = cbxShops->currentIndex();
    // With nothing selected the index is -1, which the range test turns into a null shop.
    call.Shop = shop >= 0 && shop < int(FShops.size()) ? FShops[size_t(shop)].Shop : nullptr;
    pbGo->setEnabled(false);
    pbGo->setText(QStringLiteral("调用中..."));
    QStringList lines;
    // Shared by the normal and the failing path, so the button can't stay disabled after a call
    // that throws.
    const auto restore = [this] {
        pbGo->setEnabled(true);
        pbGo->setText(QStringLiteral("测试"));
    };
    try {
        lines = FController.Call(call);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // Lines are appended, so the results of earlier calls stay above the new ones.
    for (const QString &line : lines)
        mmResult->appendPlainText(line);
}
