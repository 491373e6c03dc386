// sku_prop_replacement.h — the seller's rewriting of the sales-properties text of downloaded order lines:
// rules of a source text and its replacement, kept in "top_attrs" (src_table 'prop_replaces', type 100000),
// matched longest first through a sorted key list, with the replacements optionally moved to the front or
// the end of the text by a result template. One shared object serves every download of the process.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TDbConnection;
class TLocalSettings;

class ISkuPropReplacement {
public:
    using TRule = std::pair<QString, QString>;  // source text, replacement

    virtual ~ISkuPropReplacement() = default;
    // The rules as lines key "=" value, in load or editor order; loaded first when not yet loaded.
    virtual QStringList GetItems() = 0;
    // The same as pairs: a source text may hold "=" itself, which a line cannot tell apart.
    virtual std::vector<TRule> GetRules() = 0;
    virtual QString Replace(const QString &text) = 0;
    virtual void LoadItems() = 0;
    // Writes the editor's rules (lines key "=" value): new keys inserted, changed values updated, keys the
    // list no longer has deleted; answers the number of statements run (0 for an unchanged list).
    virtual int SaveItems(const QStringList &items) = 0;
    // The same from pairs (the rule editor's rows).
    virtual int SaveRules(const std::vector<TRule> &rules) = 0;
    // Loads the rules and shows the rule editor (modal).
    virtual void Config() = 0;
    virtual bool GetCaseSensitive() const = 0;
    virtual void SetCaseSensitive(bool value) = 0;
    virtual QString GetReplacementOrder() const = 0;
    virtual void SetReplacementOrder(const QString &value) = 0;
};
using ISkuPropReplacementPtr = std::shared_ptr<ISkuPropReplacement>;

class TSkuPropReplacement : public ISkuPropReplacement {
public:
    static constexpr int TypeId = 100000;
    static inline const QString SrcTable = QStringLiteral("prop_replaces");
    static inline const QString CaseSensitiveSetting = QStringLiteral("Trade.Poller.ReplacePropNameCaseSensitive");
    static inline const QString OrderSetting = QStringLiteral("Trade.Poller.ReplacePropNameOrder");

    // connection nullptr: the data module's main connection; settings nullptr: the process's.
    explicit TSkuPropReplacement(TDbConnection *connection = nullptr, TLocalSettings *settings = nullptr);

    QStringList GetItems() override;
    std::vector<TRule> GetRules() override;
    QString Replace(const QString &text) override;
    void LoadItems() override;
    int SaveItems(const QStringList &items) override;
    int SaveRules(const std::vector<TRule> &rules) override;
    void Config() override;
    bool GetCaseSensitive() const override;
    void SetCaseSensitive(bool value) override;
    QString GetReplacementOrder() const override;
    void SetReplacementOrder(const QString &value) override;

    // How a key compares with a text: the difference of the first characters that differ (a text that
    // ends takes part as a zero, so a key that is a prefix of the text compares lower) and the number of
    // characters that matched before it. Without the case rule ASCII letters compare as capitals.
    struct TCompare {
        int Difference = 0;
        int Matched = 0;
    };
    static TCompare ComparePrefix(QStringView key, QStringView text, bool caseSensitive);
    // Splits a line key "=" value at its first "="; false without one.
    static bool SplitLine(const QString &line, QString &key, QString &value);

    // What the rule editor is shown by (the window registers it).
    using TEditor = std::function<void(ISkuPropReplacement &replacement)>;
    static void SetEditor(TEditor editor);

private:
    using TPair = std::pair<QString, QString>;
    void LoadLocked();
    // The index of the sorted pair with exactly this key under the case rule, or where it would go.
    int LowerBound(const QString &key) const;
    bool Contains(const QString &key, int &index) const;
    // The longest key the text begins with; -1 when none.
    int FindRule(QStringView rest) const;
    TDbConnection &Conn() const;

    TDbConnection *FConnection;
    TLocalSettings *FSettings;
    mutable std::recursive_mutex FLock;
    bool FLoaded = false;
    std::vector<TPair> FItems;  // the rules in load or editor order
    std::vector<TPair> FSortedItems;
    QString FHelper;
    QString FReplacementOrder;
    bool FCaseSensitive = false;
};

// The one shared replacement of the process, created on first use.
ISkuPropReplacementPtr GetSkuPropReplacement();
// Tests and start-up may put another in its place (nullptr: a new one on next use).
void SetSkuPropReplacement(ISkuPropReplacementPtr replacement);
