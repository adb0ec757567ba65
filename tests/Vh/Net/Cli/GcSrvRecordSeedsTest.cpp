// The seed corpus of the dispatcher's record fuzz target
// (fuzz/corpus/GcSrvRecordFuzz) is what the event record writer makes of
// the dispatcher's posts: connect failures of both protocols, a connection's
// posts from its notice to its release, and damaged posts the dispatcher
// refuses; with VH_UPDATE_GOLDEN set this test writes it.
#include "Engine/Event/EvtRec.h"
#include "Vh/Net/Cli/GcInt.h"
#include "tests/TestUtil/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using GcSrvSeedBytes = std::vector<uint8_t>;

// Chains one record together: the constructor appends the create event, Post adds a post and
// returns the writer for the next call, and File ends the record. File goes last because it
// appends the quit event itself.
class CGcSrvRecordWriter {
public:
    CGcSrvRecordWriter() {
        // The posts carry GcSrvCallback as their target, so it is registered under its id before
        // the first event is appended.
        EventRegisterPostTarget(GC_POST_TARGET_ID, GcSrvCallback);
        const EventCreateHdr create{0x01d5f44cf65a0000ull, 1000, 0};
        m_rec.AppendEvent(EVENT_CREATE, sizeof(create), &create, false);
    }
    CGcSrvRecordWriter& Post(uint32_t code, const void* data, uint32_t bytes) {
        GcSrvSeedBytes payload(sizeof(EventPostHdr) + bytes);
        const EventPostHdr hdr{code, 0, GcSrvCallback, bytes, 0};
        std::memcpy(payload.data(), &hdr, sizeof(hdr));
        // An empty post passes a null pointer, which memcpy must not be given even for zero bytes.
        if (bytes)
            std::memcpy(payload.data() + sizeof(hdr), data, bytes);
        m_rec.AppendEvent(EVENT_POST, uint32_t(payload.size()), payload.data(), false);
        return *this;
    }
    // The value travels as a four-byte payload. Post(code, 0u) therefore still has four zero
    // bytes, unlike Post(code, nullptr, 0), which has none.
    CGcSrvRecordWriter& Post(uint32_t code, uint32_t value) {
        return Post(code, &value, sizeof(value));
    }
    GcSrvSeedBytes File() {
        m_rec.AppendEvent(EVENT_QUIT, 0, nullptr, false);
        // Sized only after the quit event is in, so that Bytes() counts it.
        GcSrvSeedBytes out(EVT_REC_HEADER_BYTES + m_rec.Bytes());
        m_rec.CopyTo(out.data());
        return out;
    }

private:
    CEvtRec m_rec;
};

GcConnNotice GcSrvSeedNotice(uint32_t protocol, uint32_t connId) {
    GcConnNotice notice{};
    notice.protocol = protocol;
    notice.connId = connId;
    // A fixed pattern (1, 8, 15 and so on) gives the same seed on every run, which the comparison
    // with the stored corpus needs.
    for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
        notice.random[i] = uint8_t(i * 7 + 1);
    return notice;
}

std::map<std::string, GcSrvSeedBytes> GcSrvRecordSeeds() {
    const GcConnNotice game = GcSrvSeedNotice(GC_PROTOCOL_GAME, 3);
    // The first four bytes are connection id 3 in little-endian order, the id in the notice above.
    const uint8_t bytes[] = {3, 0, 0, 0, 0x0c, 0x00, 0x05, 0x00, 1, 2, 3, 4};
    // Two bytes cannot hold the four-byte connection id, which makes this a damaged GC_POST_BYTES.
    const uint8_t shortId[] = {3, 0};
    return {
        {"connect-failed", CGcSrvRecordWriter()
                               .Post(GC_POST_CONNECT_FAILED, GC_PROTOCOL_AUTH)
                               .Post(GC_POST_CONNECT_FAILED, GC_PROTOCOL_GAME)
                               .Post(GC_POST_LOOKUP_DONE, nullptr, 0)
                               .Post(GC_POST_LOOKUP_DONE, 0u)
                               .File()},
        {"connection", CGcSrvRecordWriter()
                           .Post(GC_POST_CONNECTED, &game, sizeof(game))
                           .Post(GC_POST_BYTES, bytes, sizeof(bytes))
                           .Post(GC_POST_CLOSED, 3)
                           .Post(GC_POST_RELEASE, 3)
                           .File()},
        {"damaged", CGcSrvRecordWriter()
                        .Post(GC_POST_CONNECTED, "xx", 2)
                        .Post(GC_POST_CONNECT_FAILED, 7)
                        .Post(GC_POST_BYTES, shortId, sizeof(shortId))
                        .Post(GC_POST_CLOSED, nullptr, 0)
                        .Post(99, 1)
                        .File()},
    };
}

TEST(GcSrvRecordSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("GcSrvRecordFuzz", GcSrvRecordSeeds());
}

}  // namespace
