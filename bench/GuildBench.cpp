// The guild client's table and roster handlers, in one run.
//
// - Handlers: one round is 500 guild descriptions (message 288, each its own
//   id, key, 31-character name) and 500 roster members (message 295, each
//   its own 19-character name), fed as records to the guild client's
//   receive handler with no receiver of the interface's messages. Target:
//   a round in at most 5 ms.
// - Peer: the same records' fields inserted into std::unordered_map (guilds
//   by their 16-byte key, members by name): the round may take at most 3
//   times as long as the peer's.
#include "Vh/Guild/Cli/GuildCli.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t GUILDS = 500;
constexpr uint32_t MEMBERS = 500;

// Records as the message layer hands them over: the id, then one 32-bit
// slot per integer field, byte fields and strings in their full slots.
class CRecordWriter {
public:
    explicit CRecordWriter(uint32_t id) {
        U32(id);
    }
    CRecordWriter& U32(uint32_t v) {
        return Bytes(&v, 4);
    }
    CRecordWriter& Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    CRecordWriter& Text(const std::u16string& text, size_t slotChars) {
        std::u16string slot = text;
        slot.resize(slotChars, u'\0');
        return Bytes(slot.data(), 2 * slotChars);
    }
    std::vector<uint8_t> Done() {
        return std::move(m_bytes);
    }

private:
    std::vector<uint8_t> m_bytes;
};

struct GuildFields {
    std::string key;
    std::u16string name;
    std::u16string tag;
    uint32_t guildId, level, faction, points, flags;
    uint32_t emblem[GUILD_EMBLEM_VALUES];
};
struct MemberFields {
    std::u16string name, display, other, text;
    uint32_t valueA, valueB, valueC, rank;
};

std::u16string Name(const char16_t* prefix, uint32_t i, size_t chars) {
    std::u16string name(prefix);
    for (uint32_t v = i + 1; v; v /= 26)
        name.push_back(char16_t(u'a' + v % 26));
    name.resize(chars, u'x');
    return name;
}

struct Round {
    std::vector<GuildFields> guilds;
    std::vector<MemberFields> members;
    std::vector<std::vector<uint8_t>> records;

    Round() {
        for (uint32_t i = 0; i < GUILDS; ++i) {
            GuildFields g;
            g.key.resize(GUILD_KEY_BYTES);
            for (uint32_t k = 0; k < GUILD_KEY_BYTES; ++k)
                g.key[k] = char(uint8_t(i * 131 + k * 17 + (i >> 8)));
            g.name = Name(u"Guild ", i, GUILD_NAME_CHARS - 1);
            g.tag = u"TAG";
            g.guildId = 1 + i;
            g.level = i % 50;
            g.faction = i % 3;
            g.points = i * 10;
            g.flags = i & 3;
            for (uint32_t e = 0; e < GUILD_EMBLEM_VALUES; ++e)
                g.emblem[e] = (i + e) & 0xff;
            CRecordWriter w(288);
            w.U32(g.guildId).Bytes(g.key.data(), GUILD_KEY_BYTES).Text(g.name, 32).Text(g.tag, 6);
            w.U32(g.level);
            for (uint32_t e = 0; e < GUILD_EMBLEM_VALUES; ++e)
                w.U32(g.emblem[e]);
            w.U32(g.faction).U32(g.points).U32(g.flags);
            records.push_back(w.Done());
            guilds.push_back(std::move(g));
        }
        for (uint32_t i = 0; i < MEMBERS; ++i) {
            MemberFields m{
                Name(u"Member", i, 19), u"", u"other", u"a member's text", i, i * 2, i * 3,
                i % GUILD_RANKS};
            CRecordWriter w(295);
            w.Text(m.name, 20).Text(m.display, 20).Text(m.other, 20).Text(m.text, 64);
            w.U32(0).U32(m.valueA).U32(m.valueC).U32(m.valueB).U32(m.rank);
            records.push_back(w.Done());
            members.push_back(std::move(m));
        }
    }
};

const Round& TheRound() {
    static const Round round;
    return round;
}

void BM_GuildHandlers(benchmark::State& state) {
    const Round& round = TheRound();
    for (auto _ : state) {
        state.PauseTiming();
        GuildCliShutdown();
        state.ResumeTiming();
        for (const std::vector<uint8_t>& record : round.records)
            GuildCliRecv(record.data(), nullptr);
        benchmark::DoNotOptimize(GuildCliGetRankCount(0));
    }
    state.counters["records"] = double(round.records.size());
    GuildCliShutdown();
}
BENCHMARK(BM_GuildHandlers)->Unit(benchmark::kMicrosecond);

// The peer: the same fields copied into standard hash maps.
struct PeerGuild {
    uint32_t guildId, level, faction, points, flags;
    uint32_t emblem[GUILD_EMBLEM_VALUES];
    std::u16string name, tag;
};
struct PeerMember {
    std::u16string display, other, text;
    uint32_t valueA, valueB, valueC, rank, slot;
};

void BM_PeerUnorderedMap(benchmark::State& state) {
    const Round& round = TheRound();
    for (auto _ : state) {
        std::unordered_map<std::string, PeerGuild> guilds;
        std::unordered_map<std::u16string, PeerMember> members;
        for (const GuildFields& g : round.guilds) {
            PeerGuild& p = guilds[g.key];
            p.guildId = g.guildId;
            p.level = g.level;
            p.faction = g.faction;
            p.points = g.points;
            p.flags = g.flags;
            memcpy(p.emblem, g.emblem, sizeof(p.emblem));
            p.name = g.name;
            p.tag = g.tag.substr(0, GUILD_TAG_CHARS - 1);
        }
        uint32_t slot = 0;
        for (const MemberFields& m : round.members) {
            PeerMember& p = members[m.name];
            p.display = m.display.empty() ? m.name : m.display;
            p.other = m.other;
            p.text = m.text;
            p.valueA = m.valueA;
            p.valueB = m.valueB;
            p.valueC = m.valueC;
            p.rank = m.rank;
            p.slot = slot++;
        }
        benchmark::DoNotOptimize(guilds.size() + members.size());
    }
    state.counters["records"] = double(round.records.size());
}
BENCHMARK(BM_PeerUnorderedMap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
