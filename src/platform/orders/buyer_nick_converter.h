// buyer_nick_converter.h — what an order service offers when its marketplace asks for buyers by an
// encrypted id instead of their nick (1688): the conversion of a stored nick, and the test that a text
// already is such an id.
#pragma once

#include <QString>

#include <memory>

class IBuyerNickConverter {
public:
    virtual ~IBuyerNickConverter() = default;
    // The encrypted buyer id of the nick; raises EShopException when the marketplace refuses.
    virtual QString ConvertBuyerNick(const QString &buyerNick) = 0;
};
using IBuyerNickConverterPtr = std::shared_ptr<IBuyerNickConverter>;

// True for a 25-character text in the encrypted buyer-id form (letters, digits, "-", "_").
bool IsOpenBuyerId(const QString &text);
