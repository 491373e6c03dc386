// order_enums.h — the one-byte enumerations of the order model: trade status, payment, refund, flags,
// delivery, rating, shipping and where an order came from.
#pragma once

#include "platform/helpers/platform_helpers.h"

#include <QtGlobal>

// The trade status of the model; stored as the Taobao-vocabulary texts of the registry.
enum TOrderStatus : quint8 {
    osUnknown,
    osBeforePay,
    osAfterPay,
    osToDistribution,
    osInDistribution,
    osPartSent,
    osAfterSent,
    osAfterSign,
    osAfterReject,
    osBeforeReturn,
    osAfterReturn,
    osClosed,
    osCancel,
    osForbiden,
    osLocked,
    osAny,
};

enum class TOrderPayType : quint8 {
    ptQQ, ptWechat, ptAlipay, ptUnionPay, ptJDPay, ptLianLian, ptOffline, ptCod, ptRemit, ptTransfer, ptOther
};

enum class TDeliveryDateType : quint8 { ddtWorkday, ddtHoliday, ddtNight, ddt1Hour, ddtTiming, ddtAny };

// The seller's colour flag; 0 to 5 are the flags the grids show.
enum class TOrderFlag : quint8 { ofGray, ofRed, ofYellow, ofGreen, ofBlue, ofPurple, ofCyan, ofOrange, ofNone };

enum class TLogisticsTransport : quint8 { ltLand, ltAir };

enum class TTradeRate : quint8 { trNone, tr1Star, tr2Star, tr3Star, tr4Star, tr5Star };

// Where an order stands with the parts its download leaves for later.
enum class TDelayLoadStatus : quint8 { dlsUnknown, dlsLoading, dlsLoaded };

enum class TShipType : quint8 { stFree, stPost, stExpress, stEMS, stVirtual, stNextDay, stSchedule, stBlocked };

// 51 marketplaces, then how an order entered the system otherwise.
enum class TOrderSource : quint8 {
    osTaobao, osTMall, osJingdong, osDangdang, osPaipai, osYixun, osEBay, osQQ, osAmazon, osSuning, osGuomei,
    osWeipinghui, osJumei, osLeifeng, osMogujie, osJushang, osPaixie, osYintai, osYihaodian, osVancl, osYoule,
    osYougou, os1688, osPinduoduo, osDouyin, osKuaishou, osYouZan, osZhe800, osChuChuJie, osJuanPi, osBeiBei,
    osWeiDian, osQianMi, osMeiLiShuo, osFanLi, osNetease, osWeiMeng, osWeiShang, osXiaoMi, osKaoLa, osMiYa,
    osYunJi, osBeiDian, osXianYu, osWanWuDeZhi, osXiaoHongShu, osHuaWei, osYanMaTou, osWoMai, osBeLaiShengHuo,
    osDeWu, osCopyAdd, osUserAdd, osImportAdd, osSplitAdd, osDownloadAdd, osOther
};
