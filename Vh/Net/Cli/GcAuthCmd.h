// The authentication protocol's requests (one sender per request message,
// each on the active connection; nothing is sent without one) and what the
// transactions read of the active connection.
#pragma once

#include "Vh/Net/Cli/GcInt.h"

#include <cstdint>

// The active connection's server value (the proofs' session value).
uint32_t GcAuthGetServerValue();
void GcAuthSetLoggedIn(bool on);

// Like the other senders here it returns nothing, so when no connection is active the call itself
// gives no sign that nothing went out.
void GcAuthCmdSendShopInit(uint32_t trans);
// Each uint8_t[20] parameter is really a pointer, so the compiler accepts a shorter buffer; the
// caller must see to the 20 bytes.
void GcAuthCmdSendAccountChangeName(uint32_t trans, const uint8_t oldHash[20],
                                    const uint8_t newHash[20], const char16_t* newName);
void GcAuthCmdSendCharacterDelete(uint32_t trans, const char16_t* name);
void GcAuthCmdSendCharacterSummary(uint32_t trans, const char16_t* name, uint32_t bytes,
                                   const uint8_t* data);
void GcAuthCmdSendCharacterPlay(uint32_t trans, const char16_t* name);
void GcAuthCmdSendDistrictCounts(uint32_t trans, uint32_t value1, uint32_t value2, uint32_t value3);
void GcAuthCmdSendFriendUpdate(uint32_t trans, uint32_t state, const uint8_t key[16]);
// Takes no trans, as with the status, text, language and login choice senders, so the caller
// supplies no number to tie an answer to.
void GcAuthCmdSendLogout();
void GcAuthCmdSendPlayerStatus(uint32_t status);
void GcAuthCmdSendText(const char16_t* text);
void GcAuthCmdSendLanguage(uint32_t language);
void GcAuthCmdSendAccountResendEmail(uint32_t trans);
void GcAuthCmdSendAccountResetPass(uint32_t trans, const char16_t* emailOrName);
void GcAuthCmdSendAccountChangePass(uint32_t trans, const uint8_t oldHash[20],
                                    const uint8_t newHash[20]);
// Names the friend by two strings where GcAuthCmdSendFriendUpdate takes a 16-byte key; the lookup
// below takes a key and a name together.
void GcAuthCmdSendFriendUpdateByName(uint32_t trans, uint32_t state, const char16_t* name1,
                                     const char16_t* name2);
void GcAuthCmdSendFriendLookup(uint32_t trans, const uint8_t key[16], const char16_t* name);
void GcAuthCmdSendAccountData(uint32_t trans, uint32_t bytes, const uint8_t* data);
void GcAuthCmdSendMapConnectKeyed(uint32_t trans, uint32_t mapValue, uint32_t value2,
                                  uint32_t value3, uint32_t territory, const uint8_t key2[16]);
void GcAuthCmdSendLoginChoice(uint32_t choice);
void GcAuthCmdSendShopCatalog(uint32_t trans);
// Differs from the keyed form only in its last argument, a plain 32-bit value in place of a
// 16-byte key.
void GcAuthCmdSendMapConnect(uint32_t trans, uint32_t mapValue, uint32_t value2, uint32_t value3,
                             uint32_t territory, uint32_t value5);
void GcAuthCmdSendCharacterRename(uint32_t trans, const char16_t* oldName, const char16_t* newName);
// The one count goes with both arrays; there is no separate length for array2.
void GcAuthCmdSendShopCheckout(uint32_t trans, uint64_t platformUserId, uint32_t value,
                               uint32_t count, const uint32_t* array1, const uint32_t* array2);
void GcAuthCmdSendShopEnd(uint32_t trans);
void GcAuthCmdSendShopGetPromotionBits(uint32_t trans);
void GcAuthCmdSendCharacterPaidRename(uint32_t trans, const char16_t* oldName,
                                      const char16_t* newName);
// The two 16-byte arguments have the same type, as do the two strings, so swapping either pair
// still compiles.
void GcAuthCmdSendAccountLogin(uint32_t trans, const uint8_t portalUserId[16],
                               const uint8_t loginToken[16], const char16_t* characterName,
                               const char16_t* provider);
