// taobao_qimen.h — Taobao's Qimen warehouse events as the model knows them: the stages an order passes
// through (received by the order system, reviewed, waybill printed …), one event and its batch result, and
// the interface of a Taobao shop that reports them.
#pragma once

#include "platform/model/interface.h"
#include "runtime/date_time.h"

#include <QString>

#include <vector>

enum class TTaobaoQimenEventState : quint8 {
    qesToSystem, qesServiceAudited, qesAllocationNotified, qesWaitAllocation, qesSendPrinted,
    qesLogisticsPrinted, qesPackaged, qesOutWarehouse, qesTransfer, qesCheck, qesNotify, qesOut
};
inline constexpr int QimenEventStateCount = int(TTaobaoQimenEventState::qesOut) + 1;

// The event code Taobao takes for a state ("QIMEN_ERP_TRANSFER").
QString QimenStateCode(TTaobaoQimenEventState state);

struct TTaobaoQimenEvent {
    QString OrderId;
    QString ExtJson;
    quint8 Source = 0;  // index into the source table ("TB", "JD" …)
    TTaobaoQimenEventState State = TTaobaoQimenEventState::qesToSystem;
};

struct TTaobaoBatchResult {
    QString ErrorCode;
    QString ErrorMsg;
    bool Successed = false;
};

class ITaobaoQimenEvent : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ITaobaoQimenEvent, "{5B7E2C19-8A3D-4F60-9C14-2E6D8B0A7F35}")

    virtual bool ProduceEvent(const TTaobaoQimenEvent &event) = 0;
    // One result per event, in the events' order; the entries of batches that were not sent stay empty.
    virtual void ProduceEvents(const std::vector<TTaobaoQimenEvent> &events, std::vector<TTaobaoBatchResult> &results) = 0;
};
using ITaobaoQimenEventPtr = std::shared_ptr<ITaobaoQimenEvent>;

// The shop's user of Qimen's trade service: registering the seller (the service then pushes the shop's
// trades to the warehouse system) and ending it.
class ITaobaoQimenTradeUser : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(ITaobaoQimenTradeUser, "{9D3F6A58-2C71-4B0E-A85F-6E1C7B3D9A24}")

    // Registers the seller with the memo; answers when Qimen registered it, and memo becomes Qimen's.
    virtual TDateTime AddTradeUser(QString &memo) = 0;
    // True when Qimen ended the registration.
    virtual bool DeleteTradeUser() = 0;
};
using ITaobaoQimenTradeUserPtr = std::shared_ptr<ITaobaoQimenTradeUser>;
