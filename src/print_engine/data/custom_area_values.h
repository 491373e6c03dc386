// custom_area_values.h — the values of a waybill's custom-area placeholders ("[订单编号]" …), one table for
// every print path (the electronic-waybill run, the Cainiao batch window and its direct print, the relay
// printing, the fast-print engine): what the caller knows of the order it prints (its page, the id the
// label shows, its times, its shop, its waybill and day numbers), and the group's texts and totals, read
// from the group's print data (TPrintApi) or, in the fast-print engine, from the order object itself. The
// callers keep what their windows decide (which id a merged order shows, how pages count); the names, their
// order and the dates' forms are set here once.
#pragma once

#include "runtime/currency.h"
#include "runtime/json.h"

#include <QString>

class TPrintApi;

// What the caller knows of the order or group it prints.
struct TCustomAreaOrder {
    qint64 Group = 0;
    QString PageNo, TotalPages;
    QString ShopAccount, ShopName, ShopUrl;
    QString OrderId;        // the id the label shows
    QString Created, Paid;  // as the label shows them
    QString BuyerNick;
    QString DayNo;          // the group's day number ("打印编号")
    QString WaybillNo;
    QString CompanyName;
    QString Distributor;    // "分销商旺旺": a distribution order's distributor, else the shop's account
    QString CodCode;
};

// The group's texts and totals.
struct TCustomAreaTexts {
    QString GoodsList, BuyerMessage, SellerMemo, CustomMemo, Gifts, Invoice, SellerFlag;
    qint64 Quantity = 0;
    Currency Weight, PostFee, Payment;
    // The weight as the caller writes it (the fast-print engine's "0.##" kilograms); empty: Weight's text.
    QString WeightText;

    // The group's, through the print data functions (buyer message and seller memo merged and trimmed,
    // the goods list not merged).
    static TCustomAreaTexts OfGroup(TPrintApi &print, qint64 group);
};

enum class TCustomAreaForm : quint8 {
    Texts,  // every value as text
    Typed   // pages, counts and amounts as JSON numbers, for a program that takes the values as they are
};

// The values by placeholder name, in the placeholders' order (today and now from the runtime clock).
TJson CustomAreaValues(const TCustomAreaOrder &order, const TCustomAreaTexts &texts, TCustomAreaForm form = TCustomAreaForm::Texts);
// Today as the labels print it ("打印日期"), and now ("打印时间").
QString CustomAreaToday();
QString CustomAreaNow();
