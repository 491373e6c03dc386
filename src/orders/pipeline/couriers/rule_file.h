// rule_file.h — the files the courier rule windows export and import: a JSON array of one compact object
// per row on one line, in a ".txt" file, UTF-8 (a byte-order mark is accepted on reading). The whole file
// is read and every entry checked before the caller replaces a row, so a broken file changes nothing.
#pragma once

#include "runtime/json.h"

#include <QString>

#include <functional>
#include <optional>

class IPipelinePrompts;

// ".txt" is appended when the name lacks it; false (told) when the file cannot be written.
bool WriteRuleFile(IPipelinePrompts &prompts, QString fileName, const TJson &rows);
// The array of the file; nullopt after telling the user why: the file cannot be read, is no JSON array,
// or an entry is no object or fails check (which answers the fault, empty when the entry is good). The
// message names the entry by its number from 1 and the line of the file it starts on.
std::optional<TJson> ReadRuleFile(IPipelinePrompts &prompts, const QString &fileName,
                                  const std::function<QString(const TJson &row)> &check);
// A Boolean member written as true/false, or as a number or text of one (0 false).
bool RuleFileFlag(const TJson &row, const QString &name);
