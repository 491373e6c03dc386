// relay_accounts.h — the courier outlet that vendor-sim and relay-sim both know: its name at the relay, its
// customer's name and password there, the courier it settles, and the outlet's own Cainiao account (a
// Taobao shop the vendor shares with the seller once the outlet is registered) with its sender contact.
#pragma once

namespace SimRelay {

inline constexpr const char *WangDian = "中通文三网点";
inline constexpr const char *Uid = "客户甲";
// With the characters a query must carry escaped.
inline constexpr const char *Password = "relay+pass&1";
inline constexpr const char *Company = "ZTO";
inline constexpr const char *SecondCompany = "HTKY";
inline constexpr long long ShopId = 506;
inline constexpr const char *ShopNick = "中通文三网点菜鸟";
inline constexpr const char *ShopKey = "relay-session-506";
inline constexpr const char *SenderName = "网点老李";
inline constexpr const char *SenderPhone = "0571-86660000";
inline constexpr const char *SenderMobile = "13600005555";
inline constexpr const char *SenderState = "浙江省";
inline constexpr const char *SenderCity = "杭州市";
inline constexpr const char *SenderDistrict = "西湖区";
inline constexpr const char *SenderTown = "西溪街道";
inline constexpr const char *SenderAddress = "文三路 90 号";
// What the outlet has left and used today at the start, per courier.
inline constexpr int StartRemain = 5000;
inline constexpr int StartUsedToday = 12;

} // namespace SimRelay
