// The remembered login over libsecret. See Base/Os/Credential.h.
//
// The credential is one keyring item of our own schema with the attributes
// "target" (the product name) and "user" (the account name); its secret is
// the password in UTF-8.
#include "Base/Os/Credential.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <libsecret/secret.h>
#include <string.h>
#include <cstring>

namespace {

// libsecret matches items by this name too, so changing it would hide logins already stored.
constexpr char SCHEMA_NAME[] = "net.corvantis.Verdanthold.Login";

const SecretSchema* Schema() {
    static SecretSchema schema = [] {
        SecretSchema s;
        // Zeroing leaves a null name after the last attribute, which is how libsecret finds the
        // end of the list.
        std::memset(&s, 0, sizeof(s));
        s.name = SCHEMA_NAME;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "target";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "user";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// UTF-8 copy of a UTF-16 text; wiped by the destructor.
class CUtf8 {
public:
    explicit CUtf8(const char16_t* text) {
        m_text.SetCount(Utf8Size(text));
        StrToUtf8(m_text.Ptr(), text, m_text.Count());
    }
    ~CUtf8() {
        OsSecureZero(m_text.Ptr(), m_text.Count());
    }
    // Copying is barred so that the plain text stays in the one buffer the destructor wipes.
    CUtf8(const CUtf8&) = delete;
    CUtf8& operator=(const CUtf8&) = delete;
    const char* Get() const {
        return m_text.Ptr();
    }

private:
    TArray<char> m_text;
};

const char* Target(char* buffer, unsigned bytes) {
    StrToUtf8(buffer, ProgramGetName(), bytes);
    return buffer;
}

// Matches on "target" alone, so the item goes whatever account it was stored for.
bool Clear() {
    char target[64];
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "target", Target(target, sizeof(target)),
                               nullptr);
    // Success is judged by error and not by the call's result, which is also false when nothing
    // matched; having nothing to remove is fine.
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

// With a callback, its return value becomes the caller's result; without one the result is 1 or 0.
unsigned Report(bool ok, OsCredResultProc callback, uintptr_t param) {
    return callback ? callback(ok ? 1 : 0, param) : (ok ? 1 : 0);
}

}  // namespace

void OsSecureZero(void* buffer, size_t bytes) {
    // explicit_bzero is not optimised away, as a plain memset of a buffer about to be freed could
    // be.
    if (buffer && bytes)
        explicit_bzero(buffer, bytes);
}

unsigned OsCredWrite(const char16_t* userName, const char16_t* password, OsCredResultProc callback,
                     uintptr_t param) {
    ASSERT_TEXT(userName, "userName");
    ASSERT_TEXT(password, "password");
    // The old item has to go first: "user" is part of the match, so storing another account would
    // add a second item beside it.
    if (!Clear())
        return Report(false, callback, param);
    // An empty password means forget the login, which the clearing above has already done.
    if (!password[0])
        return Report(true, callback, param);
    CUtf8 user(userName);
    CUtf8 secret(password);
    char target[64];
    GError* error = nullptr;
    // The same buffer serves as label and as "target" attribute; Target fills it while the
    // arguments are evaluated, before libsecret reads it.
    gboolean stored = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, Target(target, sizeof(target)), secret.Get(), nullptr,
        &error, "target", target, "user", user.Get(), nullptr);
    if (error)
        g_error_free(error);
    return Report(stored && !error, callback, param);
}

// Calls the callback exactly once: with the login, or with null when the search fails, finds
// nothing or yields no usable item.
void OsCredRead(OsCredReadProc callback, uintptr_t param) {
    ASSERT_TEXT(callback, "callback");
    char target[64];
    GError* error = nullptr;
    // Without the flag for all matches the search returns one item at most, so looking at the head
    // of the list is enough.
    GList* items =
        secret_password_search_sync(Schema(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &error, "target",
                                    Target(target, sizeof(target)), nullptr);
    if (error) {
        g_error_free(error);
        callback(nullptr, param);
        return;
    }
    bool reported = false;
    if (items) {
        auto* item = static_cast<SecretRetrievable*>(items->data);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        auto* user = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "user"))
                                : nullptr;
        SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, nullptr);
        const char* text = value ? secret_value_get_text(value) : nullptr;
        // An item lacking its user name or with an empty secret is reported as no login.
        if (user && text && text[0]) {
            TArray<char16_t> userName, password;
            // A UTF-8 byte yields at most one UTF-16 unit, so the byte length plus a terminator is
            // always enough.
            userName.SetCount(unsigned(std::strlen(user)) + 1);
            Utf8ToStr(userName.Ptr(), user, userName.Count());
            password.SetCount(unsigned(std::strlen(text)) + 1);
            Utf8ToStr(password.Ptr(), text, password.Count());
            OsCredInfo info{userName.Ptr(), password.Ptr()};
            callback(&info, param);
            // The strings in info live only during the callback, which must copy what it wants to
            // keep.
            OsSecureZero(password.Ptr(), password.Bytes());
            reported = true;
        }
        // Released only now because text points into value, just as user points into attributes.
        if (value)
            secret_value_unref(value);
        if (attributes)
            g_hash_table_unref(attributes);
        g_list_free_full(items, g_object_unref);
    }
    if (!reported)
        callback(nullptr, param);
}

unsigned OsCredDelete(OsCredResultProc callback, uintptr_t param) {
    return Report(Clear(), callback, param);
}
