// print_sim_kuaishou.h — what the Kuaishou print program checks in a "print" task beyond the shape every
// program shares: a document's sender, "addData"."senderInfo", holds its address (province, city,
// "countryCode" "CHN", district, detail) and contact (mobile, name) and nothing else.
#pragma once

#include "runtime/json.h"

#include <QString>

// What is wrong with the task; empty when it is well formed.
QString KuaishouTaskProblem(const TJson &task);
