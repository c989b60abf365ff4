// The mixer's sink slots through a whole life, without a device: the test
// plays the audio thread's part by mixing the table by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "player/engine/audio_mixer.h"
#include "player/engine/sink_slots.h"

namespace qib::test {
namespace {

// The table is built for 48 kHz stereo, and CountedSource reports the same format.
constexpr AudioFormat kDevice{48000, 2};

// A source in the device's own format giving 0.25 in every sample, counting
// how many of its kind are alive and how often it was read.
class CountedSource : public SampleSource {
public:
    // alive and reads are references into the Mixer, which must outlive every source; the
    // destructor's decrement shows when a slot's source has been freed.
    CountedSource(int& alive, int& reads) : alive_(alive), reads_(reads) { ++alive_; }
    ~CountedSource() override { --alive_; }
    std::uint16_t channels() const override { return kDevice.channels; }
    std::uint32_t sample_rate() const override { return kDevice.sample_rate; }
    std::size_t read(std::span<float> out) override {
        ++reads_;
        std::fill(out.begin(), out.end(), 0.25f);
        return out.size();
    }

private:
    int& alive_;
    int& reads_;
};

struct Mixer {
    std::shared_ptr<SinkSlots> table = std::make_shared<SinkSlots>(kDevice);
    StreamHandle handle{table};
    // One entry beyond the table's capacity, so a sink past the limit can be requested.
    std::vector<std::optional<AudioSink>> sinks = std::vector<std::optional<AudioSink>>(kMaxSinks + 1);
    // Two chunks of interleaved frames, so a single mix reads each playing source twice.
    std::vector<float> out = std::vector<float>(2 * table->chunk_frames * kDevice.channels);
    int alive = 0;
    int reads = 0;

    // Creates a sink into sinks[k]; false when the table refuses one.
    bool create(std::size_t k) {
        Result<AudioSink> sink = handle.create_sink();
        if (sink) sinks[k].emplace(std::move(*sink));
        return bool(sink);
    }
    void play(std::size_t k) { sinks[k]->append(std::make_unique<CountedSource>(alive, reads)); }
    void drop(std::size_t k) { sinks[k].reset(); }
    void mix() { mix_sinks(*table, out); }
    // Loads the slot's atomic state for comparison with the SlotState values.
    int state(std::size_t slot) const { return table->slots[slot].state.load(); }
};

TEST(AudioMixer, SlotsGoFromFreeToPlayingAndBackThroughTheAudioThread) {
    struct Step {
        const char* what;
        std::function<void(Mixer&)> act;
        std::size_t slot;  // the slot looked at after the step
        SlotState state;
        int alive;  // sources not yet freed
    };
    // The steps run in order on one Mixer, each starting from the state left by the ones before
    // it; the given slot and the alive count are checked after every step.
    const Step steps[] = {
        {"a new sink holds an empty slot", [](Mixer& m) { EXPECT_TRUE(m.create(0)); }, 0, kEmpty, 0},
        {"its source is published", [](Mixer& m) { m.play(0); }, 0, kPlaying, 1},
        {"the audio thread plays it",
         [](Mixer& m) {
             m.mix();
             EXPECT_EQ(m.reads, 2) << "one read a chunk";
             EXPECT_EQ(m.out.front(), 0.25f);
             EXPECT_EQ(m.out.back(), 0.25f);
         },
         0, kPlaying, 1},
        {"paused, it is not read and sounds nothing",
         [](Mixer& m) {
             // While paused the source is not read, reads stays at 2, and the output is silent;
             // resume restores it for the later steps.
             m.sinks[0]->pause();
             m.mix();
             EXPECT_EQ(m.reads, 2);
             EXPECT_EQ(m.out.front(), 0.0f);
             m.sinks[0]->resume();
         },
         0, kPlaying, 1},
        {"dropping the sink hands the slot to the audio thread", [](Mixer& m) { m.drop(0); }, 0, kReleased, 1},
        {"the owner leaves it while the audio thread may hold it", [](Mixer& m) { m.handle.free_released(); },
         0, kReleased, 1},
        {"the audio thread lets go without freeing or playing it",
         [](Mixer& m) {
             // The slot was released, and the mix lets go of it without reading it, moving it to
             // reclaim so the owner may free it.
             m.mix();
             EXPECT_EQ(m.reads, 2);
             EXPECT_EQ(m.out.front(), 0.0f);
         },
         0, kReclaim, 1},
        {"the owner frees the source and the slot", [](Mixer& m) { m.handle.free_released(); }, 0, kFree, 0},
        {"a sink dropped before it has a source frees its slot at once",
         [](Mixer& m) {
             // With no source published, dropping the sink frees the slot at once.
             EXPECT_TRUE(m.create(0));
             m.drop(0);
         },
         0, kFree, 0},
        {"a stopped sink is finished at the next mix and keeps its slot",
         [](Mixer& m) {
             EXPECT_TRUE(m.create(0));
             m.play(0);
             // The stopped sink counts as finished after one mix and outputs silence, yet its slot
             // stays playing and alive stays 1.
             m.sinks[0]->stop();
             m.mix();
             EXPECT_TRUE(m.sinks[0]->finished());
             EXPECT_EQ(m.out.front(), 0.0f);
         },
         0, kPlaying, 1},
        {"every slot taken, one more sink is refused",
         [](Mixer& m) {
             // Starts at 1 because slot 0 still holds the stopped sink; after the loop all
             // kMaxSinks slots are taken and alive equals kMaxSinks.
             for (std::size_t k = 1; k < kMaxSinks; ++k) {
                 EXPECT_TRUE(m.create(k)) << k;
                 m.play(k);
             }
             EXPECT_FALSE(m.create(kMaxSinks));
         },
         kMaxSinks - 1, kPlaying, int(kMaxSinks)},
        {"a dropped sink's slot is not taken while the audio thread may hold it",
         [](Mixer& m) {
             // Dropping sink 3 releases its slot, which a new sink cannot take until the audio
             // thread lets go.
             m.drop(3);
             EXPECT_FALSE(m.create(kMaxSinks));
         },
         3, kReleased, int(kMaxSinks)},
        {"once let go, the next sink frees it and takes it",
         [](Mixer& m) {
             // The mix moves slot 3 to reclaim; create then frees its source, so alive drops by
             // one, and takes the slot as empty.
             m.mix();
             EXPECT_TRUE(m.create(kMaxSinks));
         },
         3, kEmpty, int(kMaxSinks) - 1},
        {"once no audio thread runs, a dropped sink frees its slot at once",
         [](Mixer& m) {
             // With the table closed no mix will run again, so dropping sink 5 frees its slot and
             // its source at once.
             close_sink_slots(*m.table);
             m.drop(5);
         },
         5, kFree, int(kMaxSinks) - 2},
        {"and the table makes no more sinks", [](Mixer& m) { EXPECT_FALSE(m.create(5)); }, 5, kFree,
         int(kMaxSinks) - 2},
    };
    Mixer mixer;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(mixer);
        EXPECT_EQ(mixer.state(step.slot), step.state);
        EXPECT_EQ(mixer.alive, step.alive);
    }
    // Drops the sinks and the test's references to the table; alive reaching 0 shows the sources
    // still in slots are freed along with the table.
    mixer.sinks.clear();
    mixer.table.reset();
    mixer.handle = StreamHandle();
    EXPECT_EQ(mixer.alive, 0) << "the table frees what is left with it";
}

}  // namespace
}  // namespace qib::test
