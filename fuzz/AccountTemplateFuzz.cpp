// libFuzzer target: build template codes as a player pastes them. Decoding
// any text never asserts; a code that decodes encodes again to a code that
// decodes to the same template; raw streams go through the kind-picking
// reader, whose answer agrees with the single-kind readers.
//
// Input: [selector u8][text...]. Selector bit 0 set: the text is UTF-16LE
// units; clear: each byte is one character.
#include "fuzz/FuzzUtil.h"

#include "Base/Services/BitIo.h"
#include "Vh/Account/AccountTemplateCode.h"

#include <cstring>
#include <string>

namespace {

template <class Data, class Decode, class Encode>
void RoundTrip(const std::u16string& text, Decode decode, Encode encode) {
    Data data;
    uint32_t error = 99;
    bool ok = decode(text.c_str(), &data, &error);
    FUZZ_CHECK(error == (ok ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_INVALID));
    if (!ok) {
        Data zero{};
        FUZZ_CHECK(memcmp(&data, &zero, sizeof data) == 0);
        return;
    }
    TArray<char16_t> code;
    encode(data, &code);
    Data again;
    FUZZ_CHECK(decode(code.Ptr(), &again, &error));
    FUZZ_CHECK(memcmp(&data, &again, sizeof data) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    uint8_t selector = input.U8();
    std::vector<uint8_t> rest = input.Rest();
    std::u16string text;
    if (selector & 1) {
        for (size_t i = 0; i + 1 < rest.size(); i += 2)
            text.push_back(char16_t(rest[i] | rest[i + 1] << 8));
    } else {
        text.assign(rest.begin(), rest.end());
    }
    text = text.c_str();  // up to the first 0, as a C string reaches the code

    RoundTrip<AccountTemplateDataSkill>(text, AccountTemplateDecodeSkill,
                                        AccountTemplateEncodeSkill);
    RoundTrip<AccountTemplateDataEquip>(text, AccountTemplateDecodeEquip,
                                        AccountTemplateEncodeEquip);

    // The raw bytes as a stream.
    TArray<uint8_t> bytes;
    bytes.Append(rest.data(), unsigned(rest.size()));
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
    CBitReader reader;
    reader.SetSourceArray(bytes);
    uint32_t kind = AccountTemplateReadAny(&reader, &skill, &equip);
    FUZZ_CHECK(kind <= ACCOUNT_TEMPLATE_READ_INVALID);
    if (kind == ACCOUNT_TEMPLATE_READ_SKILL) {
        reader.SetSourceArray(bytes);
        FUZZ_CHECK(AccountTemplateReadSkill(&skill, &reader));
    } else if (kind == ACCOUNT_TEMPLATE_READ_EQUIP) {
        reader.SetSourceArray(bytes);
        FUZZ_CHECK(AccountTemplateReadEquip(&equip, &reader));
    }
    FuzzUtil::DrainLog();
    return 0;
}
