/*
 * Turns an event state into its code by using the state's number as a table index; a number past
 * the end gives an empty string.
 */
#include "platform/shops/taobao_qimen.h"

QString QimenStateCode(TTaobaoQimenEventState state)
{
    // Must follow the enum's order: qesTransfer is 8 and so picks "QIMEN_ERP_TRANSFER".
    static const char *const Codes[QimenEventStateCount] = {
        "X_TO_SYSTEM",         "X_SERVICE_AUDITED", "X_ALLOCATION_NOTIFIED", "X_WAIT_ALLOCATION",
        "X_SEND_PRINTED",      "X_LOGISTICS_PRINTED", "X_PACKAGED",         "X_OUT_WAREHOUSE",
        "QIMEN_ERP_TRANSFER",  "QIMEN_ERP_CHECK",   "QIMEN_CP_NOTIFY",       "QIMEN_CP_OUT"};
    const int index = int(state);
    return index < QimenEventStateCount ? QString::fromLatin1(Codes[index]) : QString();
}
