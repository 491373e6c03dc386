/*
 * Builds the pickup panel's HTML and scripts as plain strings, without touching a page itself.
 * PreviewPage assembles the main page with the help of PrintTypeList, SenderAddressList and
 * Resource. SenderRefillScript and ReadBoxesScript later find its controls by id, so an id has to
 * change in both places. The print type, address and weight report changes through Signal calls,
 * while the check boxes are read on demand.
 */
#include "ui/guoguo_page.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

QString Money(const Currency &amount)
{
    return QString::number(amount.ToDouble(), 'f', 2);
}

// A link or a picture only when it is a web address; a script address or anything else is left out.
QString WebAddress(const QString &text)
{
    // Strict parsing refuses malformed addresses, and the host test drops a bare scheme. The
    // result is the trimmed input, not a normalised form, so callers still escape it for the
    // attribute.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() ? text.trimmed() : QString();
}

// The text escaped, each keyword (escaped the same way) highlighted.
QString Highlighted(const QString &text, const QStringList &keywords)
{
    // Text and keyword are escaped alike before matching, so a keyword with an ampersand is still
    // found in the escaped text.
    QString html = GuoGuoPage::Escape(text);
    for (const QString &keyword : keywords) {
        const QString escaped = GuoGuoPage::Escape(keyword);
        // Replacing an empty string would put a span between every two characters.
        if (!escaped.isEmpty())
            html.replace(escaped, QStringLiteral(" <span class=\"highlight\">") + escaped + QStringLiteral("</span>"));
    }
    return html;
}

} // namespace

namespace GuoGuoPage {

QString Escape(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped leaves the single quote alone. It is replaced afterwards, because doing it
    // first would have the ampersand of its entity escaped again.
    escaped.replace(u'\'', QStringLiteral("&#39;"));
    return escaped;
}

QString ScriptString(const QString &text)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code < 0x20 || code == 0x2028 || code == 0x2029 || c == u'\\' || c == u'\'' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'&' || c == u'/')
            literal += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
        else
            literal += c;
    }
    return literal + u'\'';
}

QString Style()
{
    // Ends after the head, so each caller adds the body and the closing html tag. The highlight
    // class has two rules: amounts use an inline paragraph, keywords a span.
    return QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style type=\"text/css\">"
        "body{color:darkolivegreen;font-size:12px;line-height:150%;background-color:Snow;}"
        "p.highlight{color:darkgoldenrod;font-size:18px;display:inline;}"
        "span.highlight{color:darkgoldenrod;}"
        "div{margin:10px;}"
        ".tooltip{position:relative;display:inline-block;}"
        ".tooltip .tooltiptext{visibility:hidden;background-color:LightYellow;border:1px solid gray;padding:5px;"
        "position:absolute;z-index:1;left:0;top:100%;}"
        ".tooltip:hover .tooltiptext{visibility:visible;}"
        ".guide{border:1px dotted gray;background-color:LightSalmon;}"
        ".header{font-weight:bold;background-color:WhiteSmoke;}"
        "#select_print_type{width:177px;}"
        "</style></head>");
}

QString IdlePage()
{
    return Style() + QStringLiteral("<body><div>请选择一到多个<span class=\"highlight\">淘宝、阿里或线下订单</span></div></body></html>");
}

QString LoadingPage()
{
    return QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style type=\"text/css\">"
        "body{background-color:Snow;}"
        ".spinner{width:60px;height:60px;background-color:#67CF22;margin:100px auto;animation:rotate 1.2s infinite ease-in-out;}"
        "@keyframes rotate{0%{transform:perspective(120px) rotateX(0deg) rotateY(0deg);}"
        "50%{transform:perspective(120px) rotateX(-180.1deg) rotateY(0deg);}"
        "100%{transform:perspective(120px) rotateX(-180deg) rotateY(-179.9deg);}}"
        "</style></head><body><div class=\"spinner\"></div></body></html>");
}

QString ErrorPage(const QString &errorMessage, bool editShop)
{
    const QString link = editShop ? QStringLiteral("<p><a href=\"%1\">修改店铺信息</a></p>").arg(EditShopLink) : QString();
    return Style() + QStringLiteral("<body><div><h3>无法生成预览，请检查卖家店铺地址及手机号设置。</h3><hr/><span class=\"highlight\">错误信息:")
           + Escape(errorMessage) + QStringLiteral("</span>") + link + QStringLiteral("</div></body></html>");
}

QString PrintTypeList(bool byCourier)
{
    QString html = QStringLiteral("<select id =\"select_print_type\" onchange=\"Signal('CaiNiaoGuoGuo.PrintType.Changed',"
                                  "JSON.stringify({value:this.value}))\">");
    if (byCourier)
        html += QStringLiteral("<option value=\"byCourier\" selected>小件员打印 </option><option value=\"byUser\" >商家打印</option> </select>");
    else
        html += QStringLiteral("<option value=\"byCourier\">小件员打印</option><option value=\"byUser\" selected>商家打印</option> </select>");
    return html;
}

QString SenderAddressList(QStringList addresses, const QString &current)
{
    // Empty entries are dropped so that no blank option appears.
    addresses.removeAll(QString());
    addresses.sort();
    addresses.removeDuplicates();
    QString html = QStringLiteral("<select id=\"select_send_addrs\" onchange=\"Signal('CaiNiaoGuoGuo.SenderAddress.Changed',"
                                  "JSON.stringify({value:this.value}))\">");
    for (const QString &address : std::as_const(addresses)) {
        QString shown = address;
        // Only the shown text gets slashes; the value keeps the address unchanged, and that is
        // what the signal reports.
        shown.replace(u' ', u'/');
        // When current is not in the list no option is marked, and a browser then shows the first
        // one.
        html += QStringLiteral("<option value=\"") + Escape(address) + u'"' + (address == current ? QStringLiteral(" selected") : QString())
                + QStringLiteral(" >") + Escape(shown) + QStringLiteral("</option>");
    }
    return html + QStringLiteral("</select>");
}

QString Resource(const TCainiaoGuoGuoHrefLabel &label, const QString &title)
{
    // The head grows from the inside out: the title, the picture placed before it, then the link
    // wrapped round both. The text follows outside the link, and without title, picture or link it
    // is all that is returned.
    const QString text = Highlighted(label.Content(), label.Highlights());
    QString head;
    if (!title.isEmpty())
        head = QStringLiteral("<span>") + Escape(title) + QStringLiteral(":</span>");
    const QString image = label.ResourceType() == THrefResourceType::hrtImage ? WebAddress(label.Resource()) : QString();
    if (!image.isEmpty()) {
        const QString alt = label.Description();
        head = QStringLiteral("<img src=\"") + Escape(image) + u'"'
               + (alt.isEmpty() ? QString() : QStringLiteral(" alt=\"") + Escape(alt) + u'"') + QStringLiteral(" />") + head;
    }
    const QString link = WebAddress(label.Url());
    if (!link.isEmpty()) {
        // A link with neither picture nor title is shown as its own text.
        if (head.isEmpty())
            head = Escape(link);
        head = QStringLiteral("<a href=\"") + Escape(link) + QStringLiteral("\" target=\"blank\">") + head + QStringLiteral("</a>");
    }
    return head + text;
}

QString PreviewPage(const TGuoguoOrdersPreview &preview, const TPreviewOptions &options)
{
    // Everything is appended to one string, and a div opened in one step is often closed in a
    // later one, so the steps cannot be moved singly.
    QString html = Style();
    html += QStringLiteral("<body><script></script><div class=\"header\">基本信息</div><div><div>共<span id=\"packageCount\"> ")
            + QString::number(preview.PackageCount()) + QStringLiteral("</span> 件")
            + QStringLiteral("<p class=\"highlight\">￥<span id=\"packagePayment\">") + Money(preview.ActualTotal()) + QStringLiteral("</span></p>");
    if (preview.OriginTotal() != preview.ActualTotal())
        html += QStringLiteral("<del>￥") + Money(preview.OriginTotal()) + QStringLiteral("</del>");
    html += QStringLiteral("</div>");
    if (preview.CouponPrice() > Currency())
        html += QStringLiteral("<ul><li>优惠券减 <p class=\"highlight\">") + Money(preview.CouponPrice()) + QStringLiteral("</p> 元</ul>");
    html += QStringLiteral("<div>打印类型:&nbsp;") + PrintTypeList(options.ByCourier) + QStringLiteral("</div>");
    html += QStringLiteral("<div>发货地址:&nbsp;");
    // Without a shop the label stays but the select_send_addrs list is not written;
    // SenderRefillScript relies on that list being there.
    if (options.HasShop)
        html += SenderAddressList(options.SenderAddresses, preview.SenderAddress());
    html += QStringLiteral("</div>");
    html += QStringLiteral("<div>重量范围(kg):&nbsp;&nbsp;<input id=\"edit_weight\" type=\"text\" maxlength=\"7\" placeholder=\"")
            + Escape(preview.WeightDescription())
            + QStringLiteral("\" onblur=\"Signal('CaiNiaoGuoGuo.Weight.Changed',JSON.stringify({value:this.value}))\"");
    // Rounded to one decimal: 2.36 gives 23.6 + 0.5 = 24.1, floored to 24, shown as 2.4. The g
    // format drops trailing zeros, so 3.0 shows as 3. At 1 kg or less the box stays empty and its
    // placeholder shows.
    if (options.Weight > 1)
        html += QStringLiteral(" value=\"") + QString::number(std::floor(options.Weight * 10 + 0.5) / 10, 'g', 12) + u'"';
    html += QStringLiteral(" /></div><div>注意：使用裹裹打印订单物流选项和子母件暂不支持</div></div>");

    html += QStringLiteral("<div class=\"header\">费用信息</div><div><ul>");
    for (const TGuoGuoExternalFee &fee : preview.ExternalFees()) {
        if (fee.Status() == TExtendFeeStatus::fsRemoved) {
            html += QStringLiteral("<li><del>") + Resource(fee.DisplayInfo()) + QStringLiteral("</del>");
            if (!fee.StatusReason().isEmpty())
                html += u'(' + Escape(fee.StatusReason()) + u')';
        } else {
            html += QStringLiteral("<li>") + Resource(fee.DisplayInfo());
        }
    }
    html += QStringLiteral("</ul></div>");
    html += QStringLiteral("<div>") + Resource(preview.OrderDescription()) + QStringLiteral("</div>");

    html += QStringLiteral("<div class=\"header\">菜鸟服务</div><div>");
    html += QStringLiteral("<div><input id=\"bf_autosend\" type=\"checkbox\" />自动发货(寄件完成后将自动发货)</div>");
    for (const TCaiNaioGuoGuoOrderBenefit &benefit : preview.Benefits()) {
        // A benefit with another visibility gets no box, so ReadBoxesScript reports its key as
        // false.
        if (benefit.Visiblity() != TItemVisiblity::ivAlwaysShow)
            continue;
        // The bf_ prefix must match the one ReadBoxesScript puts before each key. The browser
        // undoes the escaping when it reads the attribute, so the raw key finds the box.
        const QString id = Escape(QStringLiteral("bf_") + benefit.Key());
        // Closes three elements: the tooltip text itself, and the tooltip wrapper and div that
        // both branches below open.
        const QString tip = QStringLiteral("<span class=\"tooltiptext\">") + Escape(benefit.Tooltip()) + QStringLiteral("</span></span></div>");
        // An automatic benefit is ticked and locked; a disabled box keeps its checked state, so
        // ReadBoxesScript still reads it as true.
        if (benefit.AutoSelected())
            html += QStringLiteral("<div><input id=\"") + id + QStringLiteral("\" type=\"checkbox\" checked disabled/><span class=\"tooltip\">")
                    + Escape(benefit.Name()) + u':' + Escape(benefit.CurrentPrice()) + u',' + Escape(benefit.Description()) + tip;
        else
            html += QStringLiteral("<div><input id=\"") + id + QStringLiteral("\" type=\"checkbox\" /><span class=\"tooltip\">")
                    + Escape(benefit.Name()) + u':' + Escape(benefit.Description()) + tip;
    }
    html += QStringLiteral("</div><div>");
    const TCaiNiaoGuoGuoServiceAd *ad = preview.AdResource();
    // Either condition ticks the box; without an advertisement only the accepted licence counts.
    html += (ad && ad->AutoSelected()) || options.LicenseAccepted ? QStringLiteral("<input id=\"ads\" type=\"checkbox\" checked/>")
                                                                   : QStringLiteral("<input id=\"ads\" type=\"checkbox\"/>");
    if (ad)
        html += Resource(*ad);
    html += QStringLiteral("</div><div class=\"guide\">");
    if (!options.PrintGuide.isEmpty())
        html += Escape(options.PrintGuide);
    html += QStringLiteral("</div><div>");
    if (options.BannerAdv)
        html += Resource(*options.BannerAdv, options.BannerAdv->Title());
    html += QStringLiteral("</div></body></html>");
    return html;
}

QString SenderRefillScript(const TJson &templateExts, const std::vector<TSubscriptionAddress> &addresses)
{
    QString script;
    // The template's own members as data: its JSON, never script of its own.
    if (templateExts.IsObject() || templateExts.IsArray())
        script += QStringLiteral("var templateExts=") + QString::fromUtf8(templateExts.ToUtf8(true)) + QStringLiteral(";\n");
    script += QStringLiteral("var addrList=document.getElementById(\"select_send_addrs\");\n"
                             "var option;\n"
                             "while(addrList.length)\n"
                             " addrList.remove(addrList.length-1);\n");
    for (const TSubscriptionAddress &address : addresses) {
        // The value is the subscription's code, whereas the options of SenderAddressList carry the
        // address itself, so after a refill the same change signal delivers a code.
        script += QStringLiteral("option=document.createElement(\"option\");\n");
        script += QStringLiteral("option.value=") + ScriptString(address.Code) + QStringLiteral(";\n");
        // The text property shows its content literally, so script escaping is enough here. Branch
        // B1 named Main with balance 20 and address X reads B1|Main(余额:20)|X.
        script += QStringLiteral("option.text=")
                  + ScriptString(address.BranchCode + u'|' + address.BranchName + QStringLiteral("(余额:") + address.Balance
                                 + QStringLiteral(")|") + address.Address)
                  + QStringLiteral(";\n");
        script += QStringLiteral("addrList.add(option);\n");
    }
    return script;
}

QString ReadBoxesScript(const QStringList &benefitKeys)
{
    // The keys become script literals joined by commas: a and b give 'a','b'. No keys give an
    // empty array, and benefits then comes back as an empty object.
    QString keys;
    for (const QString &key : benefitKeys)
        keys += (keys.isEmpty() ? QString() : QStringLiteral(",")) + ScriptString(key);
    // The function wrapper keeps the names out of the page's globals, and its return value is the
    // value of the whole expression. An id the page lacks reads as false and a missing weight box
    // as an empty text; the weight is the raw typed text, not a checked number.
    return QStringLiteral("(function(){"
                          "function ticked(id){var e=document.getElementById(id);return !!(e&&e.checked);}"
                          "var weight=document.getElementById(\"edit_weight\");"
                          "var benefits={};[")
           + keys
           + QStringLiteral("].forEach(function(k){benefits[k]=ticked(\"bf_\"+k);});"
                            "return JSON.stringify({ads:ticked(\"ads\"),autosend:ticked(\"bf_autosend\"),"
                            "weight:weight?weight.value:\"\",benefits:benefits});})()");
}

} // namespace GuoGuoPage
