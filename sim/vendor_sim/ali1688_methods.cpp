// ali1688_methods.cpp — the simulated 1688 gateway and token service. State member "ali1688":
// "shops" {shop id: {"nick","memberId"}}, "refreshTokens" {token: nick}, "renewals" (the count).
#include "vendor_sim/ali1688_methods.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/crypto.h"
#include "vendor_sim/vendor_sim.h"

namespace {

const QString Ali1688Member = QStringLiteral("ali1688");

TJson &Ali(TSimState &state) { return state.data.ForcePath(Ali1688Member); }

QString Key(const char *name) { return TCipherSettings::Value(QString::fromLatin1(name)); }

void Ali1688Seed(TSimState &state)
{
    TJson shop = TJson::Object();
    shop.Add("nick", QString::fromLatin1(SimAli1688::Nick));
    shop.Add("memberId", "b2b-2200000801");
    TJson shops = TJson::Object();
    shops.Add(QString::number(SimAli1688::ShopId), shop);
    TJson tokens = TJson::Object();
    tokens.Add(QString::fromLatin1(SimAli1688::RefreshToken), QString::fromLatin1(SimAli1688::Nick));
    TJson ali = TJson::Object();
    ali.Add("shops", shops);
    ali.Add("refreshTokens", tokens);
    ali.Add("renewals", 0);
    state.data.Set(Ali1688Member, ali);
}

TJson AliError(const char *code, const QString &message)
{
    TJson data = TJson::Object();
    data.Add("errorCode", code);
    data.Add("errorMessage", message);
    return SimFail(4, QString::fromUtf8(data.ToUtf8()));
}

using TAliHandler = std::function<TJson(TSimContext &, const TJson &shop)>;

void AddAli(TVendorSim &sim, const char *method, QStringList required, TAliHandler handler)
{
    sim.AddMethod("ali1688-v8", QString::fromLatin1(method), TSimAuth::Session,
                  [required, handler](TSimContext &context) {
                      const TJson *shop = Ali(context.state)["shops"].Find(context.request.Param("shopId"));
                      if (!shop)
                          return AliError("401", QString::fromUtf8("店铺授权已失效"));
                      if (context.request.params.Contains("access_token") || context.request.params.Contains("accessToken"))
                          return AliError("400", QString::fromUtf8("不接受客户端令牌"));
                      for (const QString &name : required)
                          if (context.request.Param(name).isEmpty())
                              return AliError("400", QString::fromUtf8("缺少参数 ") + name);
                      return SimOk(handler(context, *shop));
                  });
}

TJson RefreshReply(const char *member, const QString &text, const char *codeMember = nullptr, int code = 0)
{
    TJson reply = TJson::Object();
    if (codeMember)
        reply.Add(QString::fromLatin1(codeMember), code);
    reply.Add(QString::fromLatin1(member), text);
    return reply;
}

} // namespace

QString SimAopDigest(const QString &random, const QString &refreshToken)
{
    const QString text = Key("AopDigestText1") + random + Key("AopDigestText2") + Key("AopAppKey") +
                         Key("AopDigestText3") + Key("AopAppSecret") + Key("AopDigestText4") + refreshToken +
                         Key("AopDigestText5");
    return QString::fromLatin1(Md5(text.toUtf8()).toHex().toUpper());
}

void RegisterAli1688Methods(TVendorSim &sim)
{
    sim.AddSeeder(Ali1688Seed);
    AddAli(sim, "Ali1688AccountBasic", {}, [](TSimContext &, const TJson &shop) {
        TJson result = TJson::Object();
        result.Add("loginId", shop["nick"]);
        result.Add("memberId", shop["memberId"]);
        return result;
    });
    AddAli(sim, "Ali1688ConvertMemberIdsByLoginIds", {"loginIds"}, [](TSimContext &context, const TJson &) {
        const TJson &ids = context.request.params["loginIds"];
        TJson result = TJson::Object();
        for (int i = 0; i < ids.Count(); ++i)
            result.Add(ids[i].AsString(), "b2b-" + ids[i].AsString());
        return result;
    });
    AddAli(sim, "Ali1688CompanyGet", {"memberId"}, [](TSimContext &context, const TJson &) {
        TJson result = TJson::Object();
        result.Add("memberId", context.request.params["memberId"]);
        result.Add("companyName", QString::fromUtf8("维尔莫拉贸易"));
        return result;
    });
    AddAli(sim, "Ali1688E56LogisticsCompaniesGet", {}, [](TSimContext &, const TJson &) {
        return TJson::Parse(QByteArray(R"({"result":[{"id":2,"companyName":"圆通速递","companyNo":"YTO"}]})"));
    });
    AddAli(sim, "Ali1688E56LogisticsOfflineSend", {"orderId", "logisticsBillNo"}, [](TSimContext &context, const TJson &) {
        if (context.request.Param("logisticsCompanyId").isEmpty())
            return TJson::Parse(QByteArray(R"({"__error":true})"));
        return TJson::Parse(QByteArray(R"({"result":{"success":true}})"));
    });

    // The vendor's token service: a form post with the digest, answered in 1688's own shape.
    sim.AddMethod("*", "AopRefreshToken.php", TSimAuth::None, [](TSimContext &context) {
        const TSimRequest &request = context.request;
        TJson &ali = Ali(context.state);
        ali.Set("renewals", ali.IntByName("renewals") + 1);
        if (request.Param("MyApk") != Key("AopAppKey") || request.Param("MySui").size() != 32 ||
            request.Param("MyKey") != SimAopDigest(request.Param("MySui"), request.Param("MyRtk")))
            return RefreshReply("error_message", QString::fromUtf8("签名错误"), "error_code", 1001);
        TJson &tokens = ali.ForcePath("refreshTokens");
        const QString refresh = request.Param("MyRtk");
        const QString nick = tokens.ValueByName(refresh);
        if (nick.isEmpty()) {
            TJson reply = RefreshReply("error_description", "wrong refreshToken " + refresh);
            reply.Add("error", "invalid_grant");
            return reply;
        }
        tokens.Remove(refresh);
        const QString serial = QString::number(ali.IntByName("renewals"));
        const QString fresh = "aop-refresh-" + serial + "-" + QString::number(RandomBelow(100000));
        tokens.Add(fresh, nick);
        TJson reply = TJson::Object();
        reply.Add("access_token", "aop-access-" + serial);
        reply.Add("refresh_token", fresh);
        reply.Add("expires_in", SimAli1688::ExpiresIn);
        reply.Add("refresh_token_expires_in", 180 * 86400);
        reply.Add("memberId", "b2b-2200000801");
        return reply;
    });
}
