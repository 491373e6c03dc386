// dic_api.h — a dictionary that remembers the order in which its keys were first added.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

template<typename K, typename V>
class TDicApi {
public:
    explicit TDicApi(qsizetype capacity = 0) { FItems.reserve(capacity); }

    // False, with nothing changed, when the key is already there.
    bool Add(const K &key, const V &value)
    {
        if (FItems.contains(key))
            return false;
        FItems.insert(key, value);
        FSortKeyList.append(key);
        return true;
    }
    // Sets the value; a key already present keeps its place in the order.
    void AddOrSetValue(const K &key, const V &value)
    {
        if (!FItems.contains(key))
            FSortKeyList.append(key);
        FItems.insert(key, value);
    }
    void Remove(const K &key)
    {
        if (FItems.remove(key))
            FSortKeyList.removeOne(key);
    }
    void Clear()
    {
        FItems.clear();
        FSortKeyList.clear();
    }

    bool ContainsKey(const K &key) const { return FItems.contains(key); }
    V Value(const K &key, const V &def = V()) const { return FItems.value(key, def); }
    qsizetype Count() const { return FItems.size(); }
    // The keys in the order they were first added.
    const QList<K> &SortKeyList() const { return FSortKeyList; }

    // The keys joined by ","; quoted puts each in single quotes with inner quotes doubled.
    QString KeyCommaText(bool quoted) const
    {
        QStringList parts;
        for (const K &key : FSortKeyList) {
            QString text = QVariant::fromValue(key).toString();
            if (quoted)
                text = u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
            parts << text;
        }
        return parts.join(u',');
    }

private:
    QHash<K, V> FItems;
    QList<K> FSortKeyList;
};

using TStrDicApi = TDicApi<QString, QString>;
