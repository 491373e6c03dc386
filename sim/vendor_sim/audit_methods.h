// audit_methods.h — the security-audit reports of Pinduoduo ("pinduoduo-v8"), Kuaishou ("kuaishou-v8") and
// Douyin ("douyin-v8") as the vendor's gateway takes them: required parameters checked, the calls that carry
// the pre-login token as their Authorization checked for it, and every accepted request's parameters kept.
#pragma once

class TVendorSim;

// State member "audit" (TSimState::data): method -> array of the parameters of every accepted call.
void RegisterAuditMethods(TVendorSim &sim);
