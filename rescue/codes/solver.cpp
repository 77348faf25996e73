// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/codes/solver.h"

#include "rescue/codes/language_model.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <tuple>

namespace kavero::codes::detail {
namespace {

// Codes one symbol may gather: a letter's lower and upper case, the space
// and a no-break space. Other takes any number.
constexpr int kMaxCodesPerSymbol = 2;

// A small, fast, reproducible generator (splitmix64).
struct Random {
    std::uint64_t state;
    // The whole sequence follows from state alone, so Solve repeats its result for the same seed.
    std::uint64_t Next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n <= 0 returns 0 without advancing the state; otherwise the draw is Next() modulo n.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

// How often code b follows code a in the text. Codes index map_, and the break code is one of
// them.
struct Pair {
    int a, b, count;
};
struct Triple {
    int a, b, c, count;
};

// Holds the text as counted code pairs and triples, plus map_ (code to symbol, with an extra last
// slot for the break code) and used_ (codes per symbol). Run climbs randomly from several starts
// on letter statistics alone; Refine sweeps greedily and adds a reward for found words. Costs are
// in sixteenths of a bit.
class Climber {
public:
    Climber(const SolverInput& input, int language) : in_(input), language_(language)
    {
        // The break code is one past the last real code, so negative text entries share the slot
        // map_[distinct], which stays kSpace.
        breakCode_ = input.distinct;  // the break: a code fixed to the space
        std::map<std::pair<int, int>, int> pairs;
        std::map<std::tuple<int, int, int>, int> triples;
        // Same window as ScoreTextIn, skipping a break after a break. For example, text {5, -1,
        // -1, 7} with distinct 8 gives pairs (8,5), (5,8), (8,7) and triples (8,8,5), (8,5,8),
        // (5,8,7).
        int a = breakCode_, b = breakCode_;
        for (const int t : input.text) {
            const int c = t < 0 ? breakCode_ : t;
            if (c == breakCode_ && b == breakCode_) continue;
            ++pairs[{b, c}];
            ++triples[{a, b, c}];
            a = b;
            b = c;
        }
        codeEntries_.assign(input.distinct + 1, {});
        for (const auto& [k, n] : pairs) {
            pairs_.push_back({k.first, k.second, n});
        }
        for (const auto& [k, n] : triples) triples_.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), n});
        pairEntries_.assign(input.distinct + 1, {});
        tripleEntries_.assign(input.distinct + 1, {});
        // Lists each entry once under every code it involves. LocalCost can then re-add only the
        // entries a change touches, and an entry like (c,c) is not counted twice.
        for (int i = 0; i < static_cast<int>(pairs_.size()); ++i) {
            pairEntries_[pairs_[i].a].push_back(i);
            if (pairs_[i].b != pairs_[i].a) pairEntries_[pairs_[i].b].push_back(i);
        }
        for (int i = 0; i < static_cast<int>(triples_.size()); ++i) {
            const Triple& t = triples_[i];
            tripleEntries_[t.a].push_back(i);
            if (t.b != t.a) tripleEntries_[t.b].push_back(i);
            if (t.c != t.a && t.c != t.b) tripleEntries_[t.c].push_back(i);
        }
        // Only real codes are counted, never breaks. These counts order the codes and drive the
        // case ratio checked in Valid.
        counts_.assign(input.distinct, 0);
        for (const int t : input.text)
            if (t >= 0) ++counts_[t];
    }

    SolverResult Run(int iterations, int restarts, std::uint64_t seed)
    {
        SolverResult best;
        Random random{seed};
        // The generator carries over between restarts, so each start depends on earlier draws. At
        // least one pass runs even when restarts <= 0.
        for (int r = 0; r < std::max(1, restarts); ++r) {
            Start(random, r);
            // Climb changes cost only by local deltas, so it keeps equal to TotalCost() without
            // summing everything again.
            std::int64_t cost = TotalCost();
            Climb(random, iterations, cost);
            // A strictly lower cost is needed to replace the best, so an earlier restart wins
            // ties.
            if (best.symbol.empty() || cost < best.cost) {
                best.cost = cost;
                // The break code's slot is left out.
                best.symbol.assign(map_.begin(), map_.begin() + in_.distinct);
            }
        }
        return best;
    }

    // From a solution, greedy moves that also count the letters of words
    // the word set holds: each found letter is worth kWordBits bits.
    SolverResult Refine(const std::vector<int>& start, int sweeps, std::size_t wordCodes)
    {
        map_.assign(start.begin(), start.end());
        // The break code's slot; start itself holds exactly distinct entries, which the free
        // Refine checks.
        map_.push_back(kSpace);
        used_.assign(SymbolCount(), 0);
        for (int c = 0; c < in_.distinct; ++c) ++used_[map_[c]];
        std::vector<int> codes(in_.distinct);
        std::iota(codes.begin(), codes.end(), 0);
        std::stable_sort(codes.begin(), codes.end(), [&](int a, int b) { return counts_[a] > counts_[b]; });
        // FoundLetters rescans this prefix for each candidate it tries, so wordCodes bounds the
        // work of a sweep.
        const std::size_t words = std::min(wordCodes, in_.text.size());
        std::int64_t cost = TotalCost();
        // In bits, lower is better: every found letter takes kWordBits off the statistics cost.
        double objective = cost / 16.0 - kWordBits * FoundLetters(words);
        struct Move {
            int y, s;
            std::int64_t delta;
        };
        for (int sweep = 0; sweep < sweeps; ++sweep) {
            bool improved = false;
            for (const int x : codes) {
                // Codes absent from the text and fixed codes are never moved.
                if (counts_[x] == 0 || (in_.fixed.size() > static_cast<std::size_t>(x) && in_.fixed[x] >= 0)) continue;
                const int old = map_[x];
                std::vector<Move> moves;
                for (int s = 0; s < SymbolCount(); ++s) {
                    if (s == old || !Allowed(x, s)) continue;
                    // x joins s where there is room, or swaps with the one code holding s.
                    int holder = -1;
                    // A swap is tried only with the one code that holds s. kOther holds any number
                    // of codes and is never swapped.
                    if (s != kOther && used_[s] == 1) {
                        for (int c = 0; c < in_.distinct; ++c)
                            if (map_[c] == s) holder = c;
                    }
                    // First the plain move (y = -1), then the swap with the holder if there is
                    // one. A plain move into a full symbol is skipped, but the swap is still
                    // tried.
                    for (const int y : {-1, holder}) {
                        if (y < 0 && s != kOther && used_[s] >= kMaxCodesPerSymbol) continue;
                        if (y >= 0 && (!Allowed(y, old) || (in_.fixed.size() > static_cast<std::size_t>(y) && in_.fixed[y] >= 0)))
                            continue;
                        // The move is applied and undone only to measure its statistics delta and
                        // check the three symbols it touches. Word counts wait, since FoundLetters
                        // is costly.
                        const std::int64_t before = LocalCost(x, y);
                        Apply(x, y, s, old);
                        const std::int64_t after = LocalCost(x, y);
                        const bool valid = Valid(map_[x]) && (y < 0 || Valid(map_[y])) && Valid(old);
                        Apply(x, y, old, s);
                        if (valid) moves.push_back({y, s, after - before});
                        if (holder < 0) break;
                    }
                }
                // Only the kRefineCandidates lowest deltas have their words counted.
                std::size_t keep = std::min<std::size_t>(moves.size(), kRefineCandidates);
                std::partial_sort(moves.begin(), moves.begin() + keep, moves.end(),
                                  [](const Move& a, const Move& b) { return a.delta < b.delta; });
                // Punctuation taken for a letter spoils every word it ends:
                // "other" is always tried.
                for (std::size_t k = keep; k < moves.size(); ++k) {
                    if (moves[k].s == kOther) {
                        std::swap(moves[keep], moves[k]);
                        ++keep;
                        break;
                    }
                }
                // First improvement wins: the first candidate that lowers the objective by more
                // than 1e-9 stays, and the rest are never applied.
                for (std::size_t k = 0; k < keep; ++k) {
                    const Move& m = moves[k];
                    Apply(x, m.y, m.s, old);
                    const double next = (cost + m.delta) / 16.0 - kWordBits * FoundLetters(words);
                    if (next < objective - 1e-9) {
                        objective = next;
                        cost += m.delta;
                        improved = true;
                        break;
                    }
                    Apply(x, m.y, old, m.s);
                }
            }
            // Stops as soon as a whole sweep changes nothing.
            if (!improved) break;
        }
        SolverResult out;
        out.symbol.assign(map_.begin(), map_.begin() + in_.distinct);
        // Only the statistics cost; the word reward is not included.
        out.cost = cost;
        return out;
    }

private:
    static constexpr double kWordBits = 4.0;
    // Moves per code whose words are counted: the best by letter statistics.
    static constexpr std::size_t kRefineCandidates = 10;

    // x takes s; y (when >= 0) takes x's old symbol.
    void Apply(int x, int y, int s, int old)
    {
        --used_[map_[x]];
        map_[x] = s;
        ++used_[s];
        if (y >= 0) {
            --used_[map_[y]];
            map_[y] = old;
            ++used_[old];
        }
    }

    // Letters of words (two letters or more) the word set holds, over the
    // first `limit` codes of the text.
    std::size_t FoundLetters(std::size_t limit) const
    {
        std::size_t found = 0;
        std::u32string word;
        auto end = [&] {
            if (word.size() >= 2 && InWordSet(language_, word)) found += word.size();
            word.clear();
        };
        for (std::size_t i = 0; i < limit; ++i) {
            const int t = in_.text[i];
            const int s = t < 0 ? kSpace : map_[t];
            if (s > kOther) {
                word.push_back(SymbolChar(s));
            } else {
                end();
            }
        }
        end();
        return found;
    }

    // The break code may only be a space, and a fixed code only its fixed symbol. Otherwise kOther
    // is always allowed. A non-empty allowed[code] is a mask indexed by symbol; with no mask, any
    // symbol is allowed.
    bool Allowed(int code, int symbol) const
    {
        if (code == breakCode_) return symbol == kSpace;
        if (in_.fixed.size() > static_cast<std::size_t>(code) && in_.fixed[code] >= 0)
            return symbol == in_.fixed[code];
        if (symbol == kOther) return true;
        if (in_.allowed.size() > static_cast<std::size_t>(code) && !in_.allowed[code].empty())
            return in_.allowed[code][symbol];
        return true;
    }

    int PairCost(const Pair& p) const
    {
        const int a = map_[p.a], b = map_[p.b];
        // A space next to the break costs nothing, like a run of spaces read as one.
        if (a == kSpace && b == kSpace) return 0;
        return p.count * BigramCost(language_, a, b);
    }

    int TripleCost(const Triple& t) const
    {
        const int b = map_[t.b], c = map_[t.c];
        if (b == kSpace && c == kSpace) return 0;
        return t.count * TrigramCost(language_, Folded(map_[t.a]), Folded(b), Folded(c));
    }

    // Only Run and Refine call this, and only once each per start; later changes come from
    // LocalCost differences.
    std::int64_t TotalCost() const
    {
        std::int64_t cost = 0;
        for (const Pair& p : pairs_) cost += PairCost(p);
        for (const Triple& t : triples_) cost += TripleCost(t);
        return cost;
    }

    // The cost of every entry that involves x or y.
    std::int64_t LocalCost(int x, int y) const
    {
        std::int64_t cost = 0;
        for (const int i : pairEntries_[x]) cost += PairCost(pairs_[i]);
        for (const int i : tripleEntries_[x]) cost += TripleCost(triples_[i]);
        if (y >= 0 && y != x) {
            for (const int i : pairEntries_[y]) {
                const Pair& p = pairs_[i];
                if (p.a != x && p.b != x) cost += PairCost(p);
            }
            for (const int i : tripleEntries_[y]) {
                const Triple& t = triples_[i];
                if (t.a != x && t.b != x && t.c != x) cost += TripleCost(t);
            }
        }
        return cost;
    }

    // A start: codes by falling count take symbols in a usual order of
    // letter frequency, shuffled a little more on each restart.
    void Start(Random& random, int restart)
    {
        static constexpr char32_t kOrder[] = U" etaoinsrhldcumfpgwybvkxjqz";
        std::vector<int> order;
        for (const char32_t c : kOrder) {
            // The literal's terminating zero ends the list.
            if (c == 0) break;
            order.push_back(SymbolOf(c));
        }
        // Alphabet letters missing from kOrder, such as accented letters, follow z.
        for (int s = 2; s < SymbolCount(); ++s)
            if (std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
        // Restart r makes 4r swaps of symbols one to three places apart, clamped to the last
        // place, so restart 0 is unshuffled.
        for (int k = 0; k < restart * 4; ++k) {
            const int i = random.Below(static_cast<int>(order.size()));
            const int j = std::min(static_cast<int>(order.size()) - 1, i + 1 + random.Below(3));
            std::swap(order[i], order[j]);
        }
        std::vector<int> codes(in_.distinct);
        std::iota(codes.begin(), codes.end(), 0);
        std::stable_sort(codes.begin(), codes.end(), [&](int a, int b) { return counts_[a] > counts_[b]; });
        map_.assign(in_.distinct + 1, kOther);
        map_[breakCode_] = kSpace;
        used_.assign(SymbolCount(), 0);
        std::size_t next = 0;
        for (const int code : codes) {
            if (in_.fixed.size() > static_cast<std::size_t>(code) && in_.fixed[code] >= 0) {
                map_[code] = in_.fixed[code];
                ++used_[map_[code]];
                continue;
            }
            while (next < order.size() && !Allowed(code, order[next])) ++next;
            if (next < order.size()) {
                map_[code] = order[next++];
                ++used_[map_[code]];
            }
        }
    }

    // Whether a symbol's codes may stand together: at most two, and the
    // second (the upper case) rarer than a quarter of the first.
    bool Valid(int symbol) const
    {
        if (symbol == kOther) return true;
        int first = -1, second = -1;
        for (int c = 0; c < in_.distinct; ++c) {
            if (map_[c] != symbol) continue;
            if (first < 0) {
                first = c;
            } else if (second < 0) {
                second = c;
            } else {
                return false;
            }
        }
        if (second < 0) return true;
        if (symbol == kSpace) return false;  // one space code; breaks stand for the rest
        const int hi = std::max(counts_[first], counts_[second]), lo = std::min(counts_[first], counts_[second]);
        return 4 * lo <= hi;
    }

    // Accepts any move that does not raise the local cost, so it can cross plateaus. Half of the
    // tries swap the symbols of two codes, which leaves used_ unchanged. The other half move one
    // code, and used_ is updated only when the move is kept.
    void Climb(Random& random, int iterations, std::int64_t& cost)
    {
        const int n = in_.distinct;
        const int symbols = SymbolCount();
        for (int it = 0; it < iterations; ++it) {
            const int x = random.Below(n);
            if (in_.fixed.size() > static_cast<std::size_t>(x) && in_.fixed[x] >= 0) continue;
            const int old = map_[x];
            if (random.Below(2) == 0) {
                // Swap with another code.
                const int y = random.Below(n);
                // Codes with the same symbol would change nothing by swapping.
                if (y == x || map_[y] == old || !Allowed(x, map_[y]) || !Allowed(y, old)) continue;
                const std::int64_t before = LocalCost(x, y);
                std::swap(map_[x], map_[y]);
                const std::int64_t after = LocalCost(x, y);
                if (after <= before && Valid(map_[x]) && Valid(map_[y])) {
                    cost += after - before;
                } else {
                    std::swap(map_[x], map_[y]);
                }
            } else {
                // Move to another symbol that has room.
                const int s = random.Below(symbols);
                // The move needs room, except in kOther, which takes any number of codes.
                if (s == old || !Allowed(x, s) || (s != kOther && used_[s] >= kMaxCodesPerSymbol)) continue;
                const std::int64_t before = LocalCost(x, -1);
                map_[x] = s;
                const std::int64_t after = LocalCost(x, -1);
                if (after <= before && Valid(s)) {
                    cost += after - before;
                    --used_[old];
                    ++used_[s];
                } else {
                    map_[x] = old;
                }
            }
        }
    }

    const SolverInput& in_;
    int language_;
    int breakCode_ = 0;
    std::vector<Pair> pairs_;
    std::vector<Triple> triples_;
    std::vector<std::vector<int>> codeEntries_;
    std::vector<std::vector<int>> pairEntries_;
    std::vector<std::vector<int>> tripleEntries_;
    std::vector<int> counts_;
    std::vector<int> map_;
    std::vector<int> used_;
};

}  // namespace

SolverResult Refine(const SolverInput& input, int language, const std::vector<int>& start, int sweeps,
                    std::size_t wordCodes)
{
    // An empty result is returned when there are no codes or when start does not hold one symbol
    // per code.
    if (input.distinct <= 0 || static_cast<int>(start.size()) != input.distinct) return {};
    Climber climber(input, language);
    return climber.Refine(start, sweeps, wordCodes);
}

SolverResult Solve(const SolverInput& input, int language, int iterations, int restarts, std::uint64_t seed)
{
    // With no codes there is nothing to climb, and Below would have no range to draw from.
    if (input.distinct <= 0) return {};
    Climber climber(input, language);
    return climber.Run(iterations, restarts, seed);
}

}  // namespace kavero::codes::detail
