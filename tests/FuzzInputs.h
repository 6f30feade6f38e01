// Deterministic inputs for driving a fuzz entry point from a test suite: its seeds, their
// pseudo-random mutations and random byte strings, the same on every run.
#ifndef TESTS_FUZZ_INPUTS_H
#define TESTS_FUZZ_INPUTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fuzzInputs {

using Bytes = std::vector<uint8_t>;
using Entry = int (*)(const uint8_t *data, size_t size);

inline Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

inline void run(Entry entry, const Bytes &input) {
    entry(input.empty() ? nullptr : input.data(), input.size());
}

// One to four edits of a copy of input: byte flips, boundary values, little-endian words,
// insertions, erasures, repeats and truncation.
inline Bytes mutate(Bytes input, std::mt19937 &random) {
    static const uint8_t boundary[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x10, 0x7f, 0x80, 0xff};
    const unsigned edits = 1 + random() % 4;
    for (unsigned e = 0; e < edits; ++e) {
        const size_t pos = input.empty() ? 0 : random() % input.size();
        switch (random() % 7) {
            case 0:
                if (!input.empty()) input[pos] ^= uint8_t(1u << (random() % 8));
                break;
            case 1:
                if (!input.empty()) input[pos] = boundary[random() % sizeof(boundary)];
                break;
            case 2: {
                const uint32_t word = random() % 3 == 0 ? uint32_t(random()) : random() % 80;
                for (size_t i = 0; i < 4 && pos + i < input.size(); ++i)
                    input[pos + i] = uint8_t(word >> (8 * i));
                break;
            }
            case 3: {
                const size_t n = 1 + random() % 16;
                for (size_t i = 0; i < n; ++i)
                    input.insert(input.begin() + std::ptrdiff_t(pos), uint8_t(random()));
                break;
            }
            case 4: {
                const size_t n = std::min<size_t>(input.size() - pos, 1 + random() % 16);
                input.erase(input.begin() + std::ptrdiff_t(pos),
                            input.begin() + std::ptrdiff_t(pos + n));
                break;
            }
            case 5: {
                const size_t n = std::min<size_t>(input.size() - pos, random() % 32);
                const Bytes piece(input.begin() + std::ptrdiff_t(pos),
                                  input.begin() + std::ptrdiff_t(pos + n));
                input.insert(input.begin() + std::ptrdiff_t(pos), piece.begin(), piece.end());
                break;
            }
            default:
                input.resize(pos);
                break;
        }
    }
    return input;
}

// The empty input, every seed, rounds mutations of the seeds and randoms random strings.
inline void drive(Entry entry, const std::vector<Bytes> &seeds, unsigned rounds,
                  unsigned randoms = 64, uint32_t seed = 1) {
    std::mt19937 random(seed);
    run(entry, Bytes());
    for (const Bytes &input : seeds) run(entry, input);
    for (unsigned r = 0; r < rounds && !seeds.empty(); ++r)
        run(entry, mutate(seeds[random() % seeds.size()], random));
    for (unsigned r = 0; r < randoms; ++r) {
        Bytes input(random() % 300);
        for (uint8_t &b : input) b = uint8_t(random());
        run(entry, input);
    }
}

}  // namespace fuzzInputs

#endif
