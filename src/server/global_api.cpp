/*
 * Keeps the data of the one running session in a single static struct, guarded by one mutex, and
 * the sign-in stage in a separate atomic. The public getters and setters pass a pointer to a
 * struct member to Read or Write, which lock, copy the value and unlock, so no caller gets a
 * reference into the shared data. Rights sit in an array indexed by the enum value. Two calls in a
 * row are two separate locks: code that reads a field, changes it and writes it back needs a lock
 * of its own around the whole sequence.
 */
#include "server/global_api.h"

#include "platform/model/shop_exception.h"
#include "runtime/single_instance.h"

#include <atomic>
#include <mutex>

namespace {

// The default member values are the state of a fresh process: Reset assigns a new instance, so a
// field added here needs a sensible default to be reset properly.
struct TSessionFields {
    QString AppPath;
    QString TopUid;
    QString TopPwd;
    QString TopMobile;
    QString UserMemo;
    QString ReprintKey;
    QString ShopList;
    QString BoardCode;
    QString BoardName;
    QString DiskCode;
    QString DiskName;
    QString SecurityId;
    QString WanIp;
    QString ServerType;
    QString ServerName;
    QString Authentication;
    QString SqlUserName;
    QString SqlPassword;
    QString DataBaseName;
    // Shared ownership: the object goes away when its last holder lets go, which may be a caller
    // of MutexHandle rather than this field.
    std::shared_ptr<TSingleInstanceLock> MutexHandle;
    bool UserStatus = false;
    bool LoggedIn = false;
    bool DbConnected = false;
    bool UserRegistered = false;
    // The braces set the whole array to false, so a right is refused until it is granted.
    std::array<bool, RightCount> Rights{};
    TJson LoginSettings = TJson::Object();
};

// The mutex is created on first use, which C++ makes thread-safe. It is not recursive: code that
// holds it must not call a TGlobalApi accessor, or the thread blocks on itself.
std::mutex &FieldsLock()
{
    static std::mutex lock;
    return lock;
}

// Call this with FieldsLock held, and don't keep the reference after the lock is released.
TSessionFields &Fields()
{
    static TSessionFields fields;
    return fields;
}

// Kept apart from the locked fields, so the stage can be read without waiting for them. A change
// of stage and a change of a field are therefore not one atomic step.
std::atomic<TLoginStage> Stage{TLoginStage::BeforeLogin};

// Has no state of its own and forwards to Stage, so a single static instance serves whoever asks
// through the interface.
class TSessionAdapter : public IGlobalApi {
public:
    TLoginStage LoginStage() const override { return Stage.load(); }
};

// The return value is copied before the guard is destroyed, so the copy is made under the lock.
// With &TSessionFields::TopUid, T is QString.
template <typename T>
T Read(T TSessionFields::*field)
{
    std::lock_guard guard(FieldsLock());
    return Fields().*field;
}

// T is deduced from both arguments, so the value must have exactly the field's type; a string
// literal for a QString field does not compile.
template <typename T>
void Write(T TSessionFields::*field, const T &value)
{
    std::lock_guard guard(FieldsLock());
    Fields().*field = value;
}

} // namespace

// Rows follow the order of TRight, from shopAdd at 0 to crmManager at 27. A new right needs an
// enum value, a higher RightCount and a row here: with a row too few the last element would be
// zero-filled, with null keys, and a row too many does not compile.
const std::array<TRightKeys, RightCount> &RightsTable()
{
    static const std::array<TRightKeys, RightCount> table{{
        {TRight::shopAdd, "top_shop_add", "shopAdd"},
        {TRight::shopEdt, "top_shop_edt", "shopEdt"},
        {TRight::tradeAdd, "top_trade_add", "tradeAdd"},
        {TRight::tradeEdt, "top_trade_edt", "tradeEdt"},
        {TRight::tradeDel, "top_trade_del", "tradeDel"},
        {TRight::tradeConfirm, "top_trade_confirm", "tradeConfirm"},
        {TRight::tradeXiazai, "top_trade_xiazai", "tradeXiazai"},
        {TRight::tradeImport, "top_trade_import", "tradeImport"},
        {TRight::tradeExport, "top_trade_export", "tradeExport"},
        {TRight::tradePurchase, "top_trade_purchase", "tradePurchase"},
        {TRight::tradeCount, "top_trade_count", "tradeCount"},
        {TRight::printLogistics, "top_print_logistics", "printLogistics"},
        {TRight::printInvoice, "top_print_invoice", "printInvoice"},
        {TRight::templateEdt, "top_template_edt", "templateEdt"},
        {TRight::fahuoBatch, "top_fahuo_batch", "fahuoBatch"},
        {TRight::fahuoScan, "top_fahuo_scan", "fahuoScan"},
        {TRight::fahuoCheck, "top_fahuo_check", "fahuoCheck"},
        {TRight::itemAdd, "top_item_add", "itemAdd"},
        {TRight::itemEdt, "top_item_edt", "itemEdt"},
        {TRight::itemDel, "top_item_del", "itemDel"},
        {TRight::itemInprice, "top_item_inprice", "itemInprice"},
        {TRight::itemSupply, "top_item_supply", "itemSupply"},
        {TRight::itemRuku, "top_item_ruku", "itemRuku"},
        {TRight::itemChuku, "top_item_chuku", "itemChuku"},
        {TRight::itemCaiji, "top_item_caiji", "itemCaiji"},
        {TRight::itemProfit, "top_item_profit", "itemProfit"},
        {TRight::itemCount, "top_item_count", "itemCount"},
        {TRight::crmManager, "top_crm_manager", "crmManager"},
    }};
    return table;
}

void TGlobalApi::RegisterAsSession()
{
    // Static, so the registered pointer stays valid after this method returns.
    static TSessionAdapter adapter;
    IGlobalApi::Register(&adapter);
}

// The inner block releases the lock before the stage goes back, so another thread can briefly see
// cleared fields with the old stage.
void TGlobalApi::Reset()
{
    {
        std::lock_guard guard(FieldsLock());
        Fields() = TSessionFields();
    }
    Stage.store(TLoginStage::BeforeLogin);
}

TLoginStage TGlobalApi::LoginStage()
{
    return Stage.load();
}

void TGlobalApi::SetLoginStage(TLoginStage stage)
{
    Stage.store(stage);
}

bool TGlobalApi::HasRight(TRight right)
{
    std::lock_guard guard(FieldsLock());
    // The enum value is the index: tradeAdd reads element 2. std::array's operator[] checks no
    // bounds, so the value must lie between 0 and 27.
    return Fields().Rights[size_t(right)];
}

void TGlobalApi::SetRight(TRight right, bool value)
{
    std::lock_guard guard(FieldsLock());
    Fields().Rights[size_t(right)] = value;
}

void TGlobalApi::SetAllRights(bool value)
{
    std::lock_guard guard(FieldsLock());
    Fields().Rights.fill(value);
}

// HasRight has released the lock by the time the exception is thrown. The answer holds for this
// moment; a later sign-in may change the right.
void TGlobalApi::CheckRight(TRight right)
{
    if (!HasRight(right))
        throw ENoticeOnlyError(QString::fromUtf8(NoRightMessage));
}

// Returns a copy; editing it changes nothing in the session until it is passed to
// SetLoginSettings.
TJson TGlobalApi::LoginSettings()
{
    return Read(&TSessionFields::LoginSettings);
}

void TGlobalApi::SetLoginSettings(const TJson &value)
{
    Write(&TSessionFields::LoginSettings, value);
}

QString TGlobalApi::GetShopList()
{
    return ShopList();
}

QString TGlobalApi::AppPath()
{
    return Read(&TSessionFields::AppPath);
}

void TGlobalApi::SetAppPath(const QString &value)
{
    Write(&TSessionFields::AppPath, value);
}

QString TGlobalApi::TopUid()
{
    return Read(&TSessionFields::TopUid);
}

void TGlobalApi::SetTopUid(const QString &value)
{
    Write(&TSessionFields::TopUid, value);
}

QString TGlobalApi::TopPwd()
{
    return Read(&TSessionFields::TopPwd);
}

void TGlobalApi::SetTopPwd(const QString &value)
{
    Write(&TSessionFields::TopPwd, value);
}

QString TGlobalApi::TopMobile()
{
    return Read(&TSessionFields::TopMobile);
}

void TGlobalApi::SetTopMobile(const QString &value)
{
    Write(&TSessionFields::TopMobile, value);
}

QString TGlobalApi::UserMemo()
{
    return Read(&TSessionFields::UserMemo);
}

void TGlobalApi::SetUserMemo(const QString &value)
{
    Write(&TSessionFields::UserMemo, value);
}

QString TGlobalApi::ReprintKey()
{
    return Read(&TSessionFields::ReprintKey);
}

void TGlobalApi::SetReprintKey(const QString &value)
{
    Write(&TSessionFields::ReprintKey, value);
}

QString TGlobalApi::ShopList()
{
    return Read(&TSessionFields::ShopList);
}

// Replaces the whole JSON text. The operations that must not overwrite each other's list,
// LoginInit and UpdateShopToken, hold ShopListUpdateLock around this call.
void TGlobalApi::SetShopList(const QString &value)
{
    Write(&TSessionFields::ShopList, value);
}

QString TGlobalApi::BoardCode()
{
    return Read(&TSessionFields::BoardCode);
}

void TGlobalApi::SetBoardCode(const QString &value)
{
    Write(&TSessionFields::BoardCode, value);
}

QString TGlobalApi::BoardName()
{
    return Read(&TSessionFields::BoardName);
}

void TGlobalApi::SetBoardName(const QString &value)
{
    Write(&TSessionFields::BoardName, value);
}

QString TGlobalApi::DiskCode()
{
    return Read(&TSessionFields::DiskCode);
}

void TGlobalApi::SetDiskCode(const QString &value)
{
    Write(&TSessionFields::DiskCode, value);
}

QString TGlobalApi::DiskName()
{
    return Read(&TSessionFields::DiskName);
}

void TGlobalApi::SetDiskName(const QString &value)
{
    Write(&TSessionFields::DiskName, value);
}

QString TGlobalApi::SecurityId()
{
    return Read(&TSessionFields::SecurityId);
}

void TGlobalApi::SetSecurityId(const QString &value)
{
    Write(&TSessionFields::SecurityId, value);
}

// Returns just what is stored, possibly empty; GetWanIp is the variant that looks the value up and
// stores it.
QString TGlobalApi::WanIp()
{
    return Read(&TSessionFields::WanIp);
}

void TGlobalApi::SetWanIp(const QString &value)
{
    Write(&TSessionFields::WanIp, value);
}

QString TGlobalApi::ServerType()
{
    return Read(&TSessionFields::ServerType);
}

void TGlobalApi::SetServerType(const QString &value)
{
    Write(&TSessionFields::ServerType, value);
}

QString TGlobalApi::ServerName()
{
    return Read(&TSessionFields::ServerName);
}

void TGlobalApi::SetServerName(const QString &value)
{
    Write(&TSessionFields::ServerName, value);
}

QString TGlobalApi::Authentication()
{
    return Read(&TSessionFields::Authentication);
}

void TGlobalApi::SetAuthentication(const QString &value)
{
    Write(&TSessionFields::Authentication, value);
}

QString TGlobalApi::SqlUserName()
{
    return Read(&TSessionFields::SqlUserName);
}

void TGlobalApi::SetSqlUserName(const QString &value)
{
    Write(&TSessionFields::SqlUserName, value);
}

QString TGlobalApi::SqlPassword()
{
    return Read(&TSessionFields::SqlPassword);
}

void TGlobalApi::SetSqlPassword(const QString &value)
{
    Write(&TSessionFields::SqlPassword, value);
}

QString TGlobalApi::DataBaseName()
{
    return Read(&TSessionFields::DataBaseName);
}

void TGlobalApi::SetDataBaseName(const QString &value)
{
    Write(&TSessionFields::DataBaseName, value);
}

bool TGlobalApi::UserStatus()
{
    return Read(&TSessionFields::UserStatus);
}

void TGlobalApi::SetUserStatus(bool value)
{
    Write(&TSessionFields::UserStatus, value);
}

bool TGlobalApi::LoggedIn()
{
    return Read(&TSessionFields::LoggedIn);
}

void TGlobalApi::SetLoggedIn(bool value)
{
    Write(&TSessionFields::LoggedIn, value);
}

bool TGlobalApi::DbConnected()
{
    return Read(&TSessionFields::DbConnected);
}

void TGlobalApi::SetDbConnected(bool value)
{
    Write(&TSessionFields::DbConnected, value);
}

bool TGlobalApi::UserRegistered()
{
    return Read(&TSessionFields::UserRegistered);
}

void TGlobalApi::SetUserRegistered(bool value)
{
    Write(&TSessionFields::UserRegistered, value);
}

std::shared_ptr<TSingleInstanceLock> TGlobalApi::MutexHandle()
{
    return Read(&TSessionFields::MutexHandle);
}

// If this drops the last reference to the previous handle, its destructor runs inside Write with
// FieldsLock held, so that destructor must not call back into TGlobalApi.
void TGlobalApi::SetMutexHandle(std::shared_ptr<TSingleInstanceLock> handle)
{
    Write(&TSessionFields::MutexHandle, handle);
}
