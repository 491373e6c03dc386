#include "data/print/cainiao_print.h"

#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/net_helpers.h"
#include "runtime/ws_exchange.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUuid>

namespace {

const QString CainiaoPrintLogTag = QStringLiteral("菜鸟打印");
const QString Settings = QStringLiteral("Waybill.Config.Cainiao.");

} // namespace

TCaiNiaoPrintSettings TCaiNiaoPrintSettings::FromLocalSettings()
{
    TCaiNiaoPrintSettings s;
    const TLocalSettings *local = TLocalSettings::Current();
    if (!local)
        return s;
    const int port = local->ValueByPath(Settings + QStringLiteral("WSPort"), QString::number(s.port)).toInt();
    if (port > 0 && port < 65536)
        s.port = port;
    s.processName = local->ValueByPath(Settings + QStringLiteral("Process"), s.processName);
    const QString owners = local->ValueByPath(Settings + QStringLiteral("PortOwners"));
    if (!owners.isEmpty())
        s.portOwners = owners.split(u',', Qt::SkipEmptyParts);
    s.installHelpUrl = local->ValueByPath(Settings + QStringLiteral("InstallHelpUrl"), s.installHelpUrl);
    s.timeoutHelpUrl = local->ValueByPath(Settings + QStringLiteral("TimeoutHelpUrl"), s.timeoutHelpUrl);
    return s;
}

TCaiNiaoPrintClient::TCaiNiaoPrintClient(TCaiNiaoPrintSettings settings)
    : FSettings(std::move(settings)), FSocket(std::make_unique<TWsExchange>()),
      FProcessCheck([](const QString &name) { return TShopPlatformServices::CheckProcessExist(name); })
{
    FSocket->SetIdMember(QStringLiteral("requestID"));
    // Every message comes through here: this client sends without the exchange's own wait.
    FSocket->SetNotificationHandler([this](const TJson &message) { OnMessage(message.ToUtf8()); });
}

TCaiNiaoPrintClient::~TCaiNiaoPrintClient()
{
    FSocket->SetNotificationHandler(nullptr);
}

QString TCaiNiaoPrintClient::Url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/").arg(FSettings.port);
}

bool TCaiNiaoPrintClient::SocketRunning() const
{
    return FSocket->IsConnected();
}

QString TCaiNiaoPrintClient::CaiNiaoJiaoHuChuShiHuaReturnGuid()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    std::lock_guard lock(FLock);
    FMessageId = id;
    FMessageIsOk = false;
    FMessageContent.clear();
    return id;
}

void TCaiNiaoPrintClient::OnMessage(const QByteArray &text)
{
    TJson message;
    if (!message.TryParse(text) || !message.IsObject())
        return;
    // Print results come unasked, even with the pending id.
    if (message.ValueByName(QStringLiteral("cmd")) == QLatin1String("notifyPrintResult"))
        return;
    std::lock_guard lock(FLock);
    if (FMessageId.isEmpty() || message.ValueByName(QStringLiteral("requestID")) != FMessageId)
        return;
    FMessageIsOk = true;
    FMessageContent = QString::fromUtf8(text);
}

QString TCaiNiaoPrintClient::WithLink(const QString &text, const QString &url)
{
    return text + QStringLiteral("\r\n\r\n教程链接：") + url;
}

QString CheckCaiNiaoPortOwner(const TCaiNiaoPrintSettings &settings, const QString &extraOwner)
{
    TPortListenProcess owner;
    GetPortListenProcess(0, quint16(settings.port), owner);
    if (owner.ProcessId == 0)
        return QStringLiteral("无法确认端口 %1 的监听程序，未发送打印数据。").arg(settings.port);
    const QString name = QFileInfo(owner.Path).fileName();
    QStringList allowed = settings.portOwners;
    if (!extraOwner.isEmpty())
        allowed << extraOwner;
    for (const QString &entry : allowed)
        if (!entry.trimmed().isEmpty() && name.compare(entry.trimmed(), Qt::CaseInsensitive) == 0)
            return QString();
    return QStringLiteral("端口 %1 被其他程序(%2)占用，未发送打印数据。").arg(settings.port).arg(owner.Path);
}

bool TCaiNiaoPrintClient::WaitInSteps(int &waited, const std::function<bool()> &ready)
{
    // Steps of the runtime clock, with the user interface's events handled between them; a wait gives up
    // once more than the limit has passed (after 76 steps, 15,200 ms).
    while (!ready()) {
        if (waited > WaitLimitMs)
            return false;
        waited += StepMs;
        TClock::Current().Sleep(StepMs);
        QCoreApplication::processEvents();
    }
    return true;
}

TCaiNiaoPrintXiangYing TCaiNiaoPrintClient::CaiNiaoSendAndReceiveData(const QString &request)
{
    TCaiNiaoPrintXiangYing result;
    {
        std::lock_guard lock(FLock);
        result.MessageId = FMessageId;
    }
    int w1 = 0;
    int w2 = 0;
    TLog::Debug(CainiaoPrintLogTag, QStringLiteral("发送菜鸟打印请求：%1").arg(request));
    if (!FSocket->IsConnected()) {
        if (FProcessCheck && !FProcessCheck(FSettings.processName)) {
            if (FEnvironmentCheck)
                FEnvironmentCheck();
            if (!FProcessCheck(FSettings.processName)) {
                result.MessageHelp = FSettings.installHelpUrl;
                result.MessageContent = WithLink(QStringLiteral("没有安装菜鸟打印组件，点击OK后会网页弹出相关教程。"),
                                                 FSettings.installHelpUrl);
                return result;
            }
        }
        if (!WaitInSteps(w1, [this] { return FSocket->Connect(Url(), StepMs); })) {
            result.MessageHelp = FSettings.timeoutHelpUrl;
            result.MessageContent = WithLink(QStringLiteral("菜鸟打印组件监听超时，点击OK后会网页弹出相关教程。"),
                                             FSettings.timeoutHelpUrl);
            return result;
        }
    }
    // The request carries receiver data: it goes only to the print client itself.
    const QString refused = CheckCaiNiaoPortOwner(FSettings);
    if (!refused.isEmpty()) {
        TLog::Warning(CainiaoPrintLogTag, refused);
        FSocket->Close();
        result.MessageContent = refused;
        result.MessageHelp = FSettings.timeoutHelpUrl;
        return result;
    }
    TJson command;
    if (!command.TryParse(request.toUtf8()) || !FSocket->Send(command))
        TLog::Warning(CainiaoPrintLogTag, QStringLiteral("菜鸟打印请求未能发出"));
    const auto arrived = [this] {
        // Unasked messages were handled on arrival; the exchange keeps none of them.
        FSocket->TakeNotifications();
        std::lock_guard lock(FLock);
        return FMessageIsOk;
    };
    if (!WaitInSteps(w2, arrived)) {
        result.MessageHelp = FSettings.timeoutHelpUrl;
        result.MessageContent = WithLink(QStringLiteral("菜鸟打印组件15秒未响应，点击OK后会网页弹出相关教程。"),
                                         FSettings.timeoutHelpUrl);
        return result;
    }
    std::lock_guard lock(FLock);
    TLog::Debug(CainiaoPrintLogTag, QStringLiteral("收到菜鸟打印响应：%1").arg(FMessageContent));
    result.MessageTime = w1 + w2;
    result.MessageIsOk = true;
    result.MessageContent = FMessageContent;
    return result;
}
