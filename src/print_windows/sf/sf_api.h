// sf_api.h — the SF Express order web service (TSfApi): an order, sub-waybill numbers of a multi-parcel
// shipment and the look-up of an earlier order, each one XML request carried as the single text argument
// of the SOAP 1.1 document/literal operation "sfexpressService" and answered by XML in its "return",
// converted to JSON. The shipment group is read from the local database at every call; the account values
// come from the caller. No WSDL is fetched: the endpoint is the service address itself.
#pragma once

#include "runtime/currency.h"
#include "runtime/json.h"

#include <QByteArray>
#include <QString>

class TDbConnection;

// The seller's account at the courier, as the SF print window keeps it.
struct TSfAccount {
    QString SfUid;          // customer code
    QString SfPwd;          // check word: never logged, never sent over plain http unless the address says so
    QString SfCustid;       // monthly account number, optional
    QString SfExpressType;  // the courier's product number as text ("1" 特快, "2" 标快 …)
    QString SfPayMethod;    // "1" sender pays, "2" receiver pays, "3" third party pays
};

// The services and parcel values of one order request.
struct TSfOrderOptions {
    bool AIsFresh = false;   // "IN41"
    double AWeight = 1;      // kg
    int APackageCount = 1;   // 2 or more asks for APackageCount - 1 sub-waybill numbers
    Currency AInsure;        // insured value; 0 insures the group's amount
    bool SfSms = false;
    bool SfMsg = false;
    bool SfInsure = false;
    bool SfCod = false;
};

class TSfApi {
public:
    static inline const QString ServiceNamespace = QStringLiteral("http://service.expressservice.integration.sf.com/");
    static inline const QString OperationName = QStringLiteral("sfexpressService");
    static inline const QString ServiceName = QStringLiteral("CommonServiceService");
    static inline const QString PortName = QStringLiteral("CommonServicePort");
    static inline const QString ServicePath = QStringLiteral("/bsp-oisp/ws/expressService");
    static constexpr int MaxCargoLength = 4000;
    static inline const QString FixedGoodsNameSetting = QStringLiteral("Waybill.Get.Sf.FixedGoodsName");
    // The system's channel code at the courier and the window's service addresses (keys file values).
    static QString ChannelCode();
    static QStringList Servers();

    // Statements run on connection (nullptr: the data module's main connection).
    explicit TSfApi(TDbConnection *connection = nullptr);

    // Places the group's order; with 2 or more parcels the sub-waybill numbers follow the main number in
    // "Body.OrderResponse.mailno". The plain receiver values are added to the reply whatever its outcome.
    TJson OrderService(qint64 group, const QString &SfUrl, const TSfOrderOptions &options, const TSfAccount &account);
    // The sub-waybill numbers, comma-separated; a reply other than "OK" raises.
    QString OrderZDService(const QString &url, const QString &orderId, int AChildPackageCount, const QString &SfPwd,
                           const QString &SfUid);
    // The earlier order of the group as the courier has it (its "Head" unchecked).
    TJson OrderSearchService(const QString &url, const QString &SfUid, qint64 group, const QString &SfPwd);
    // Posts the request XML and converts the reply XML. Transport, HTTP and SOAP faults raise.
    TJson SoapRequest(const QString &url, const QString &requestXml);

    // The order request of the group, as OrderService sends it; first receives the group's first order
    // with its plain receiver. Raises the refusals that stop a request before it is sent.
    QString OrderRequestXml(qint64 group, const TSfOrderOptions &options, const TSfAccount &account,
                            TJson *first = nullptr);
    static QString OrderZDRequestXml(const QString &orderId, int childCount, const QString &SfUid, const QString &SfPwd);
    static QString OrderSearchRequestXml(const QString &orderId, const QString &SfUid, const QString &SfPwd);

    // The first order of the group with its receiver decrypted where its plain values are masked or no
    // phone number (locally enciphered values read back first).
    TJson FirstOrderWithPlainReceiver(qint64 group);
    // Fills the plain receiver columns of an order row ("top_plain_recv_*") where they are masked.
    static void DecryptReceiverIfNeeded(TJson &row);

    // The address a request goes to: "https://" before an address without a scheme, the query ("?wsdl")
    // dropped, the service path when the address has none.
    static QString EndpointOf(const QString &url);
    static QByteArray SoapEnvelope(const QString &requestXml);
    // The text of "return" in a SOAP reply; a SOAP fault or a reply without it raises.
    static QString ReturnOfEnvelope(const QByteArray &envelope);
    // Elements become members, attributes members of their element's object, an element with only text a
    // text member, and the text of an element with attributes a member named like the element.
    static TJson XmlToJson(const QString &xml);
    // The request for a log line: the Head's content as asterisks, the receiver's values masked.
    static QString MaskedForLog(const QString &requestXml);
    // A mobile (11 digits, optionally after +86) or a landline as the courier accepts it.
    static bool IsPhoneValue(const QString &value);
    // A weight in kg as the courier and the window write it ("0.##").
    static QString WeightText(double kg);
    // The titles cut to the courier's limit without splitting a character.
    static QString CargoText(const QString &titles);

private:
    TDbConnection *FConnection;
};
