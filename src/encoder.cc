#include "tonecrate/encode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <exception>
#include <new>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>

#include "adpcm.h"
#include "frame_search.h"
#include "loop_resampler.h"
#include "vag_format.h"
#include "wav_layout.h"

namespace tonecrate {
namespace {

// How many frames the best few paths may run on before the oldest is settled though they have
// not met: they nearly always meet within a few frames, and the memory stays bounded.
constexpr std::size_t kMaxPathDelay = 256;
// The frames one channel may hold: its header's 32-bit data size counts the end marker too.
constexpr std::uint64_t kMaxChannelFrames = 0xFFFFFFFFull / kFrameSize - 1;
// The sample frames EncodeVAG hands the encoder at a time.
constexpr std::size_t kWholeSoundBlockFrames = 28 * 4096;

using FrameSamples = std::array<std::int16_t, kSamplesPerFrame>;

// One channel's frames, found one by one, or along the best few paths (each frame's choice is
// the history of the next). A frame is settled once every path kept goes through the same
// choice for it, or once it is kMaxPathDelay frames old.
class ChannelCoder {
 public:
  explicit ChannelCoder(unsigned quality) : search_(kEncoderQualities[quality]) {}

  // The next frame's samples, its pair one of the first `pair_count`: kShifts, predictor 0
  // alone, where the frame must decode to the same samples whatever comes before it; twice that
  // where it may depend on the last sample before it alone.
  void Push(const FrameSamples& target, unsigned pair_count = kPairs);
  // Settles every frame pushed.
  void Finish();
  // With nothing pushed but settled: the frames that follow come after `history` instead.
  void StartFrom(History history) {
    history_ = history;
    paths_.clear();
  }
  // The frames settled and not yet taken, in order.
  std::vector<Frame>& settled() { return settled_; }
  // After the frames settled: the history, and the pair of the last.
  History history() const { return history_; }
  unsigned hint() const { return hint_; }

 private:
  struct Step {
    std::uint8_t predictor = 0;
    std::uint8_t shift = 0;
    std::uint16_t before = 0;  // the step of the path in the frame before
    std::array<std::int8_t, kSamplesPerFrame> nibbles{};
  };
  struct Path {
    History history;
    std::int64_t error = 0;
    unsigned pair = 0;
    std::uint16_t step = 0;  // its step in the newest frame
  };
  struct Pending {
    FrameSamples target{};
    unsigned pair_count = kPairs;
    std::vector<Step> steps;
  };
  void Extend(Pending frame);
  std::uint16_t StepAtOldest(const Path& path) const;
  void SettleConverged();
  void SettleOldest(std::uint16_t step);

  EncoderQuality search_;
  History history_;  // after the frames settled
  unsigned hint_ = 0;
  std::vector<Frame> settled_;
  std::deque<Pending> pending_;
  std::vector<Path> paths_;  // best first; they end in pending_.back()
};

void ChannelCoder::Push(const FrameSamples& target, unsigned pair_count) {
  if (search_.paths == 1) {
    const Frame chosen =
        SearchFrame(target.data(), history_, search_.refined_pairs, 1, hint_, pair_count)[0];
    settled_.push_back(
        Emitted(target.data(), history_, chosen, search_.refined_pairs, hint_, pair_count));
    history_ = settled_.back().after;
    hint_ = PairOf(chosen.predictor, chosen.shift);
    return;
  }
  Extend({target, pair_count, {}});
  SettleConverged();
}

void ChannelCoder::Extend(Pending frame) {
  if (paths_.empty()) paths_.push_back({history_, 0, hint_, 0});
  struct Candidate {
    Path path;
    Step step;
  };
  std::vector<Candidate> next;
  const unsigned width = search_.paths;
  for (const Path& path : paths_) {
    for (const Frame& found : SearchFrame(frame.target.data(), path.history, search_.refined_pairs,
                                          width, path.pair, frame.pair_count)) {
      next.push_back(
          {{found.after, path.error + found.error, PairOf(found.predictor, found.shift), 0},
           {found.predictor, found.shift, path.step, found.nibbles}});
    }
  }
  std::stable_sort(next.begin(), next.end(), [](const Candidate& a, const Candidate& b) {
    return a.path.error < b.path.error;
  });
  // Each history once, with the smallest error: two choices that leave the same history go on
  // alike.
  paths_.clear();
  for (Candidate& candidate : next) {
    if (paths_.size() == width) break;
    const bool seen = std::any_of(paths_.begin(), paths_.end(), [&](const Path& kept) {
      return kept.history == candidate.path.history;
    });
    if (seen) continue;
    candidate.path.step = static_cast<std::uint16_t>(frame.steps.size());
    frame.steps.push_back(candidate.step);
    paths_.push_back(candidate.path);
  }
  pending_.push_back(std::move(frame));
}

std::uint16_t ChannelCoder::StepAtOldest(const Path& path) const {
  std::uint16_t step = path.step;
  for (std::size_t f = pending_.size() - 1; f > 0; --f) step = pending_[f].steps[step].before;
  return step;
}

void ChannelCoder::SettleConverged() {
  while (!pending_.empty()) {
    const std::uint16_t best = StepAtOldest(paths_[0]);
    const bool met = std::all_of(paths_.begin(), paths_.end(),
                                 [&](const Path& path) { return StepAtOldest(path) == best; });
    if (!met) {
      if (pending_.size() <= kMaxPathDelay) return;
      // The best path's choice is taken; the paths that went another way are let go.
      std::erase_if(paths_, [&](const Path& path) { return StepAtOldest(path) != best; });
    }
    SettleOldest(best);
  }
}

void ChannelCoder::SettleOldest(std::uint16_t step_index) {
  Pending oldest = std::move(pending_.front());
  pending_.pop_front();
  const Step& step = oldest.steps[step_index];
  const Frame frame = Replay(step.predictor, step.shift, step.nibbles, history_);
  settled_.push_back(Emitted(oldest.target.data(), history_, frame, search_.refined_pairs, hint_,
                             oldest.pair_count));
  history_ = settled_.back().after;
  hint_ = PairOf(frame.predictor, frame.shift);
  if (settled_.back().after == frame.after) return;
  // A frame turned aside from a magic or a layout word leaves another history: the paths of the
  // frames after it are found again from it.
  std::deque<Pending> again = std::move(pending_);
  pending_.clear();
  paths_.clear();
  for (Pending& frame_again : again) {
    frame_again.steps.clear();
    Extend(std::move(frame_again));
    SettleConverged();
  }
}

void ChannelCoder::Finish() {
  while (!pending_.empty()) SettleOldest(StepAtOldest(paths_[0]));
}

// A loop longer than this many sample frames is not held to be encoded again: its first frame
// is written history-free from the start (see LoopLayout).
constexpr std::uint64_t kHeldLoopFrames = std::uint64_t{8} << 20;
// How many choices the search for a loop's last frame keeps from sample to sample.
constexpr std::size_t kEndingSearchWidth = 256;
// How many times the frame before a loop is written again, and the loop after it, to meet the
// history the loop's end leaves.
constexpr int kJoinRounds = 4;
// How many of the best choices for a loop's last frame the frame before the loop may meet.
constexpr unsigned kJoinCandidates = 16;
// The searches for the frame before a loop that meets its end, narrowest first: the choices
// kept from sample to sample, the pairs tried, the nibbles tried either side of the nearest
// before the pinned samples.
struct MeetingSearch {
  std::size_t width;
  std::size_t pairs;
  int spread;
  bool from_silence_only;
};
// What the frame before a loop may miss by beyond four times what it misses by as it is best
// written: an rms error of 8 over its samples.
constexpr std::int64_t kMeetingErrorFloor = 64 * kSamplesPerFrame;
constexpr std::array<MeetingSearch, 3> kMeetingSearches = {
    {{256, 16, 1, false}, {1024, 65, 1, false}, {4096, 65, 4, true}}};

std::int64_t SquaredError(const Frame& frame, const FrameSamples& target) {
  std::int64_t error = 0;
  for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
    const std::int64_t miss = target[i] - frame.decoded[i];
    error += miss * miss;
  }
  return error;
}

// One channel's way from its samples to its frames' bytes: the lead-in, the sound up to its
// loop, the loop as LoopLayout lays it out, the rest of the last frame.
class ChannelPipeline {
 public:
  ChannelPipeline(const std::optional<SoundInfo::Loop>& loop, const LoopLayout& layout,
                  unsigned quality)
      : loop_(loop), layout_(layout), quality_(quality), coder_(quality), at_loop_start_(quality) {
    if (loop_) {
      loop_first_frame_ = (loop_->first + layout_.lead_in) / kSamplesPerFrame;
      loop_last_frame_ = loop_first_frame_ + layout_.length / kSamplesPerFrame - 1;
      hold_loop_ = layout_.length <= kHeldLoopFrames;
      first_pairs_ = hold_loop_ ? kPairs : kShifts;
      if (layout_.tail_lead_in) {
        // The frame of the loop's tail comes first, once the tail is known.
        frames_pushed_ = 1;
        frames_out_ = 1;
      } else {
        const std::vector<std::int16_t> silence(layout_.lead_in, 0);
        Emit(silence);
      }
    }
  }

  // The channel's next samples, one to a sample frame.
  void Take(std::span<const std::int16_t> samples);
  // After the last sample.
  void Finish();

  // The frames' bytes not yet taken, each with its flags; the last frame of a sound without a
  // loop, and a loop's frames, are held back until Finish.
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::uint64_t frames() const { return frames_out_; }
  bool overflowed() const { return frames_out_ > kMaxChannelFrames; }

 private:
  void Emit(std::span<const std::int16_t> samples);
  void Push(const FrameSamples& frame);
  void BeginLoop();
  void EndLoop();
  Frame BestFrame(const FrameSamples& target, unsigned pair_count) const;
  bool Joins(const Frame& last) const;
  std::optional<Frame> Ending(unsigned pinned) const;
  std::int64_t FirstFrameCost(unsigned pair_count) const;
  void EncodeLoopAgain(unsigned first_pairs);
  std::vector<Frame> LastFrameChoices() const;
  bool MeetTheLoopsEnd();
  void FinishLoopBytes();
  void Drain();
  void WriteFrame(const Frame& frame, std::uint8_t end_flags);
  static void AppendFrame(std::vector<std::uint8_t>& out, const Frame& frame, std::uint8_t flags);

  std::optional<SoundInfo::Loop> loop_;
  LoopLayout layout_;
  unsigned quality_;
  ChannelCoder coder_;
  std::uint64_t taken_ = 0;  // input samples
  FrameSamples frame_{};
  std::size_t filled_ = 0;
  std::uint64_t frames_pushed_ = 0;
  std::uint64_t frames_out_ = 0;
  std::optional<Frame> held_back_;
  History before_held_;  // the history the held frame was found after
  std::vector<std::uint8_t> bytes_;
  // The loop, where it is resampled or written more than once.
  std::vector<std::int16_t> before_loop_;  // the last samples before it
  std::unique_ptr<LoopResampler> resampler_;
  std::vector<std::int16_t> loop_samples_;  // held, where it is written more than once
  std::vector<std::int16_t> resampled_;
  // Its join: the history the first pass enters it with, its first and last frames' samples,
  // and, where it is held, the coder at its start, its samples and its frames' bytes, so that
  // it can be encoded again with a first frame that ignores the history.
  std::uint64_t loop_first_frame_ = 0;
  std::uint64_t loop_last_frame_ = 0;
  bool hold_loop_ = false;
  unsigned first_pairs_ = kPairs;  // of the loop's first frame
  unsigned first_predictor_ = 0;   // as it is written
  bool again_ = false;
  History entering_;
  FrameSamples first_target_{};
  FrameSamples last_target_{};
  std::int64_t first_error_ = 0;
  ChannelCoder at_loop_start_;
  std::vector<std::int16_t> loop_targets_;
  std::vector<std::uint8_t> loop_bytes_;
  // Before a held loop: whether its frames have begun, and the frame that plays once before
  // it (the sound's, or a frame of the loop's tail where the loop starts the sound), its target
  // and the history it comes after, which it may be written again to meet the loop's end.
  bool in_loop_ = false;
  std::optional<Frame> before_loop_frame_;
  FrameSamples before_loop_target_{};
  History before_loop_history_;
};

void ChannelPipeline::Take(std::span<const std::int16_t> samples) {
  if (!loop_) {
    Emit(samples);
    taken_ += samples.size();
    return;
  }
  const SoundInfo::Loop loop = *loop_;
  const std::uint64_t loop_length = loop.last - loop.first + 1;
  const bool as_it_is = layout_.copies == 1 && layout_.length == loop_length;
  while (!samples.empty() && taken_ <= loop.last) {
    if (taken_ < loop.first) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), loop.first - taken_));
      const std::span<const std::int16_t> part = samples.first(count);
      Emit(part);
      if (!as_it_is) {
        before_loop_.insert(before_loop_.end(), part.begin(), part.end());
        if (before_loop_.size() > 4 * LoopResampler::kHalfWidth) {
          before_loop_.erase(before_loop_.begin(), before_loop_.end() - LoopResampler::kHalfWidth);
        }
      }
      taken_ += count;
      samples = samples.subspan(count);
      continue;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), loop.last + 1 - taken_));
    const std::span<const std::int16_t> part = samples.first(count);
    const bool resampled = layout_.length != layout_.copies * loop_length;
    if (resampled && resampler_ == nullptr) {
      resampler_ = std::make_unique<LoopResampler>(layout_.copies * loop_length, layout_.length,
                                                   before_loop_);
    }
    if (as_it_is) {
      Emit(part);
    } else if (layout_.copies == 1) {
      resampled_.clear();
      resampler_->Push(part, resampled_);
      Emit(resampled_);
    } else {
      loop_samples_.insert(loop_samples_.end(), part.begin(), part.end());
    }
    taken_ += count;
    samples = samples.subspan(count);
    if (taken_ != loop.last + 1 || as_it_is) continue;
    // The loop's last sample: the copies, then what the resampler still holds.
    for (std::uint32_t copy = 0; copy < layout_.copies && layout_.copies > 1; ++copy) {
      if (resampled) {
        resampled_.clear();
        resampler_->Push(loop_samples_, resampled_);
        Emit(resampled_);
      } else {
        Emit(loop_samples_);
      }
    }
    if (resampled) {
      resampled_.clear();
      resampler_->Finish(resampled_);
      Emit(resampled_);
    }
    loop_samples_ = {};
  }
}

void ChannelPipeline::Emit(std::span<const std::int16_t> samples) {
  for (const std::int16_t sample : samples) {
    frame_[filled_++] = sample;
    if (filled_ < kSamplesPerFrame) continue;
    filled_ = 0;
    Push(frame_);
  }
}

void ChannelPipeline::Push(const FrameSamples& frame) {
  const std::uint64_t index = frames_pushed_++;
  if (loop_ && index + 1 == loop_first_frame_) before_loop_target_ = frame;
  if (loop_ && index >= loop_first_frame_) {
    if (index == loop_first_frame_) {
      BeginLoop();
      first_target_ = frame;
    }
    if (hold_loop_ && !again_)
      loop_targets_.insert(loop_targets_.end(), frame.begin(), frame.end());
    // The last frame is chosen once the rest of the loop is known.
    if (index == loop_last_frame_) {
      last_target_ = frame;
      return;
    }
  }
  coder_.Push(frame, loop_ && index == loop_first_frame_ ? first_pairs_ : kPairs);
  Drain();
}

void ChannelPipeline::BeginLoop() {
  // The sound before the loop is settled, so that the history the loop's first pass enters it
  // with is known, and the loop can be encoded again from here.
  coder_.Finish();
  Drain();
  if (hold_loop_ && !again_ && held_back_) {
    // Its place kept: the frame goes out before the loop's, as it is at the loop's end.
    before_loop_frame_ = held_back_;
    before_loop_history_ = before_held_;
    ++frames_out_;
  } else if (held_back_) {
    WriteFrame(*held_back_, 0);
  }
  held_back_.reset();
  in_loop_ = true;
  entering_ = coder_.history();
  if (hold_loop_ && !again_) at_loop_start_ = coder_;
}

Frame ChannelPipeline::BestFrame(const FrameSamples& target, unsigned pair_count) const {
  const EncoderQuality& search = kEncoderQualities[quality_];
  const Frame chosen = SearchFrame(target.data(), coder_.history(), search.refined_pairs, 1,
                                   coder_.hint(), pair_count)[0];
  return Emitted(target.data(), coder_.history(), chosen, search.refined_pairs, coder_.hint(),
                 pair_count);
}

bool ChannelPipeline::Joins(const Frame& last) const {
  // Predictor 0 reads no sample before the frame, predictor 1 the last alone.
  if (first_predictor_ == 0) return true;
  if (first_predictor_ == 1) return last.after.previous == entering_.previous;
  return last.after == entering_;
}

std::optional<Frame> ChannelPipeline::Ending(unsigned pinned) const {
  const EncoderQuality& search = kEncoderQualities[quality_];
  std::optional<Frame> ending = SearchFrameEndingAt(last_target_.data(), coder_.history(),
                                                    entering_, pinned, kEndingSearchWidth);
  if (!ending) return std::nullopt;
  ending =
      Emitted(last_target_.data(), coder_.history(), *ending, search.refined_pairs, coder_.hint());
  const bool kept =
      pinned == 2 ? ending->after == entering_ : ending->after.previous == entering_.previous;
  return kept ? ending : std::nullopt;
}

std::int64_t ChannelPipeline::FirstFrameCost(unsigned pair_count) const {
  const EncoderQuality& search = kEncoderQualities[quality_];
  const Frame first =
      SearchFrame(first_target_.data(), entering_, search.refined_pairs, 1, 0, pair_count)[0];
  return std::max<std::int64_t>(SquaredError(first, first_target_) - first_error_, 0);
}

void ChannelPipeline::EncodeLoopAgain(unsigned first_pairs) {
  coder_ = at_loop_start_;
  coder_.StartFrom(entering_);
  loop_bytes_.clear();
  frames_out_ = loop_first_frame_;
  frames_pushed_ = loop_first_frame_;
  first_pairs_ = first_pairs;
  again_ = true;
  const std::vector<std::int16_t> targets = loop_targets_;
  Emit(targets);
  coder_.Finish();
  Drain();
}

// The loop's last frame as it is best written, its next best choices, and the best with its last
// nibbles a step either way (ends near its own): each no more than twice as far from its samples
// as the best and an rms of 8, since it plays on every pass.
std::vector<Frame> ChannelPipeline::LastFrameChoices() const {
  const EncoderQuality& search = kEncoderQualities[quality_];
  std::vector<Frame> choices;
  for (const Frame& found : SearchFrame(last_target_.data(), coder_.history(), search.refined_pairs,
                                        kJoinCandidates, coder_.hint())) {
    if (!choices.empty() && found.error > 2 * choices.front().error + kMeetingErrorFloor) break;
    choices.push_back(
        Emitted(last_target_.data(), coder_.history(), found, search.refined_pairs, coder_.hint()));
  }
  const Frame best = choices.front();
  for (int step = 0; step < 81; ++step) {
    std::array<std::int8_t, kSamplesPerFrame> nibbles = best.nibbles;
    bool valid = true;
    int code = step;
    for (std::size_t k = kSamplesPerFrame - 4; k < kSamplesPerFrame; ++k, code /= 3) {
      const int nibble = nibbles[k] + code % 3 - 1;
      valid = valid && nibble >= -8 && nibble <= 7;
      nibbles[k] = static_cast<std::int8_t>(nibble);
    }
    if (!valid || nibbles == best.nibbles) continue;
    Frame variant = Replay(best.predictor, best.shift, nibbles, coder_.history());
    variant.error = SquaredError(variant, last_target_);
    if (variant.error > 2 * best.error + kMeetingErrorFloor) continue;
    variant = Emitted(last_target_.data(), coder_.history(), variant, search.refined_pairs,
                      coder_.hint());
    if (variant.nibbles == nibbles) choices.push_back(variant);
  }
  std::stable_sort(choices.begin(), choices.end(),
                   [](const Frame& a, const Frame& b) { return a.error < b.error; });
  return choices;
}

// The frame that plays once before the loop written again to leave the history the loop's last
// frame leaves as it is best encoded, and the loop encoded again after it: every pass then
// enters the loop alike, and neither the loop's first frame nor its last, which play on every
// pass, is bent to the other. Done where it meets within a few rounds; the frame before the
// loop is then as it was last written, and the loop after it.
bool ChannelPipeline::MeetTheLoopsEnd() {
  const EncoderQuality& search = kEncoderQualities[quality_];
  // The frame before the loop may carry more error than as it is best written, not much more:
  // it plays once, but it is heard.
  const std::int64_t allowed = 4 * SearchFrame(before_loop_target_.data(), before_loop_history_,
                                               search.refined_pairs, 1, 0)[0]
                                       .error +
                               kMeetingErrorFloor;
  for (int round = 0; round < kJoinRounds; ++round) {
    const std::vector<Frame> lasts = LastFrameChoices();
    // A loop that starts the sound has no frame before it until one is found here; one that
    // joins the silence it was first encoded from still needs that frame.
    const bool has_before = before_loop_frame_.has_value() || !layout_.tail_lead_in;
    for (const Frame& last : lasts) {
      if (has_before && Joins(last)) {
        WriteFrame(last, adpcm::kEndsSound | adpcm::kRepeats);
        return true;
      }
    }
    // The frame before the loop written to meet one of them, by the narrowest search that can.
    std::vector<History> ends;
    for (const Frame& last : lasts) ends.push_back(last.after);
    std::optional<Frame> before;
    // A frame that begins with the silence put before the sound has a long way to its end, and
    // is searched wider.
    const bool from_silence = layout_.lead_in > 0 && loop_->first < kSamplesPerFrame;
    for (const MeetingSearch& way : kMeetingSearches) {
      if (way.from_silence_only && !from_silence) continue;
      before = SearchFrameEndingAtAny(before_loop_target_.data(), before_loop_history_, ends, 2,
                                      way.width, way.pairs, way.spread, allowed + 1);
      if (before) {
        before = Emitted(before_loop_target_.data(), before_loop_history_, *before,
                         search.refined_pairs, 0);
      }
      if (before && std::find(ends.begin(), ends.end(), before->after) == ends.end()) {
        before.reset();
      }
      if (before) break;
    }
    if (!before) return false;
    before_loop_frame_ = before;
    entering_ = before->after;
    EncodeLoopAgain(kPairs);
  }
  return false;
}

void ChannelPipeline::EndLoop() {
  coder_.Finish();
  Drain();
  if (layout_.tail_lead_in) {
    // The loop starts the sound: a frame of its own tail goes before it, faded in from the
    // silence before the sound, so that a frame can lead from that silence to the very samples
    // the loop's end leaves.
    for (std::size_t i = 0; i < kSamplesPerFrame; ++i) {
      // sin² of a quarter turn: the same bits on every machine (see SinPi).
      const double rise = SinPi(static_cast<double>(i + 1) / (2 * kSamplesPerFrame));
      const double fade = rise * rise;
      before_loop_target_[i] = static_cast<std::int16_t>(std::lround(last_target_[i] * fade));
    }
    before_loop_history_ = History{};
  }
  const bool met = (before_loop_frame_ || layout_.tail_lead_in) && MeetTheLoopsEnd();
  if (!met && layout_.tail_lead_in) {
    // The tail frame as it is best encoded, and the loop after it, for the ways below.
    const EncoderQuality& search = kEncoderQualities[quality_];
    const Frame tail =
        SearchFrame(before_loop_target_.data(), History{}, search.refined_pairs, 1, 0)[0];
    before_loop_frame_ =
        Emitted(before_loop_target_.data(), History{}, tail, search.refined_pairs, 0);
    entering_ = before_loop_frame_->after;
    EncodeLoopAgain(kPairs);
  }
  if (met) {
    FinishLoopBytes();
    return;
  }
  // Every pass enters the loop alike where its last frame leaves what the first frame reads of
  // the history the first pass enters it with: as the encoder finds it, or else the cheapest of
  // three ways, in the error they add: the last frame written to leave both samples; the first
  // frame written with predictor 1, which reads the last sample alone, and the last frame to
  // leave that; the first frame written with predictor 0, which reads none. The last two encode
  // the loop again.
  for (;;) {
    const Frame last = BestFrame(last_target_, kPairs);
    if (Joins(last)) {
      WriteFrame(last, adpcm::kEndsSound | adpcm::kRepeats);
      break;
    }
    const std::int64_t free_last = SquaredError(last, last_target_);
    const auto cost_of = [&](const std::optional<Frame>& ending) {
      return ending ? SquaredError(*ending, last_target_) - free_last : kNoError;
    };
    const std::int64_t none_cost = FirstFrameCost(kShifts);
    const std::int64_t first_cost = first_predictor_ <= 1 ? 0 : FirstFrameCost(2 * kShifts);
    const std::optional<Frame> both = Ending(2);
    const std::int64_t both_cost = cost_of(both);
    // The second search only where it can win: its cost is at least the first frame's.
    const std::optional<Frame> one = both && both_cost <= first_cost ? std::nullopt : Ending(1);
    const std::int64_t one_cost = !one ? kNoError : cost_of(one) + first_cost;
    if (both && both_cost <= one_cost && both_cost <= none_cost) {
      WriteFrame(*both, adpcm::kEndsSound | adpcm::kRepeats);
      break;
    }
    if (one && one_cost <= none_cost) {
      if (first_predictor_ <= 1) {
        WriteFrame(*one, adpcm::kEndsSound | adpcm::kRepeats);
        break;
      }
      EncodeLoopAgain(2 * kShifts);
      continue;
    }
    EncodeLoopAgain(kShifts);
  }
  FinishLoopBytes();
}

void ChannelPipeline::FinishLoopBytes() {
  if (before_loop_frame_) AppendFrame(bytes_, *before_loop_frame_, 0);
  before_loop_frame_.reset();
  bytes_.insert(bytes_.end(), loop_bytes_.begin(), loop_bytes_.end());
  loop_bytes_ = {};
  loop_targets_ = {};
}

void ChannelPipeline::Finish() {
  if (loop_) {
    EndLoop();
    return;
  }
  // Without a loop, the last frame is filled with silence.
  if (filled_ > 0) {
    const std::vector<std::int16_t> rest(kSamplesPerFrame - filled_, 0);
    Emit(rest);
  }
  coder_.Finish();
  Drain();
  if (held_back_) WriteFrame(*held_back_, adpcm::kEndsSound);
  held_back_.reset();
}

void ChannelPipeline::Drain() {
  for (const Frame& frame : coder_.settled()) {
    // A sound without a loop keeps its newest frame back for the end flag, and a sound before
    // its loop for the join (see BeginLoop); a loop's frames all carry theirs, and its last
    // frame comes at its end.
    if (loop_ && in_loop_) {
      WriteFrame(frame, 0);
      continue;
    }
    if (held_back_) {
      before_held_ = held_back_->after;
      WriteFrame(*held_back_, 0);
    }
    held_back_ = frame;
  }
  coder_.settled().clear();
}

void ChannelPipeline::WriteFrame(const Frame& frame, std::uint8_t end_flags) {
  std::uint8_t flags = end_flags;
  const bool in_loop = loop_ && frames_out_ >= loop_first_frame_;
  if (in_loop && frames_out_ == loop_first_frame_) {
    flags |= adpcm::kStartsLoop;
    first_error_ = SquaredError(frame, first_target_);
    first_predictor_ = frame.predictor;
  }
  AppendFrame(in_loop && hold_loop_ ? loop_bytes_ : bytes_, frame, flags);
  ++frames_out_;
}

void ChannelPipeline::AppendFrame(std::vector<std::uint8_t>& out, const Frame& frame,
                                  std::uint8_t flags) {
  out.push_back(static_cast<std::uint8_t>(frame.predictor << 4 | frame.shift));
  out.push_back(flags);
  const std::array<std::uint8_t, kFrameSize - 2> nibbles = PackedNibbles(frame);
  out.insert(out.end(), nibbles.begin(), nibbles.end());
}

// The name field: at most 16 bytes, cut where a character starts.
std::string_view NameField(std::string_view name) {
  if (name.size() <= kNameSize) return name;
  std::size_t cut = kNameSize;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::string Described(const SoundInfo::Loop& loop) {
  return "sample frames " + std::to_string(loop.first) + " to " + std::to_string(loop.last);
}

}  // namespace

LoopLayout LayOutLoop(const SoundInfo::Loop& loop) {
  LoopLayout layout;
  layout.lead_in = static_cast<std::uint32_t>((kSamplesPerFrame - loop.first % kSamplesPerFrame) %
                                              kSamplesPerFrame);
  const std::uint64_t length = loop.last - loop.first + 1;
  for (std::uint32_t copies = 1;; ++copies) {
    const std::uint64_t samples = copies * length;
    const std::uint64_t frames =
        std::max<std::uint64_t>(1, (samples + kSamplesPerFrame / 2) / kSamplesPerFrame);
    const std::uint64_t whole = frames * kSamplesPerFrame;
    const std::uint64_t apart = whole > samples ? whole - samples : samples - whole;
    if (apart * 1000 <= samples || copies == kSamplesPerFrame) {
      layout.copies = copies;
      layout.length = whole;
      break;
    }
  }
  // A frame that both started and ended the loop would read as the end marker.
  if (layout.length == kSamplesPerFrame) {
    layout.copies *= 2;
    layout.length *= 2;
  }
  // A loop that starts the sound would be entered from silence on its first pass: a frame of
  // its own tail goes before it instead, where the loop is held to be encoded again after it.
  if (loop.first == 0 && layout.length <= kHeldLoopFrames) {
    layout.tail_lead_in = true;
    layout.lead_in = kSamplesPerFrame;
  }
  return layout;
}

Status CheckLoop(const SoundInfo::Loop& loop, std::optional<std::uint64_t> frames,
                 std::string_view name) {
  const std::string called = std::string(name) + " (" + Described(loop) + ")";
  if (loop.first > loop.last) return Error(called + " ends before it starts");
  if (!frames || loop.last < *frames) return {};
  return Error(called + " is not within the sound's " + std::to_string(*frames) + " sample frames");
}

// The file as it is made, in pieces of a few MiB: it grows without being copied, and is handed
// on piece by piece or put together once.
class ChunkedFile {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{4} << 20;

  void Append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      // A piece grows as a vector does up to its size, so that a small file takes little.
      if (chunks_.empty() || chunks_.back().size() == kChunkSize) chunks_.emplace_back();
      std::vector<std::uint8_t>& chunk = chunks_.back();
      const std::size_t part = std::min(bytes.size(), kChunkSize - chunk.size());
      chunk.insert(chunk.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(part));
      bytes = bytes.subspan(part);
      size_ += part;
    }
  }
  void AppendZeros(std::size_t count) {
    static constexpr std::array<std::uint8_t, 4096> kZeros{};
    while (count > 0) {
      const std::size_t part = std::min(count, kZeros.size());
      Append(std::span(kZeros).first(part));
      count -= part;
    }
  }
  std::uint64_t size() const { return size_; }
  // The byte at `offset` and those after it within its piece; a header at a block's start lies
  // within one, the pieces being whole blocks.
  std::uint8_t* At(std::uint64_t offset) {
    return chunks_[static_cast<std::size_t>(offset / kChunkSize)].data() + offset % kChunkSize;
  }
  const std::deque<std::vector<std::uint8_t>>& chunks() const { return chunks_; }
  std::vector<std::uint8_t> TakeWhole() {
    std::vector<std::uint8_t> whole;
    whole.reserve(static_cast<std::size_t>(size_));
    while (!chunks_.empty()) {
      whole.insert(whole.end(), chunks_.front().begin(), chunks_.front().end());
      chunks_.pop_front();
    }
    size_ = 0;
    return whole;
  }

 private:
  std::deque<std::vector<std::uint8_t>> chunks_;
  std::uint64_t size_ = 0;
};
static_assert(ChunkedFile::kChunkSize % (2 * kStereoBlockSize) == 0);

struct VAGEncoder::State {
  std::string name;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  std::optional<SoundInfo::Loop> loop;
  LoopLayout layout;
  EncoderSettings settings;
  std::vector<std::unique_ptr<ChannelPipeline>> pipelines;
  std::uint64_t frames_in = 0;
  bool failed = false;
  // The file as far as it is laid out; for stereo, the interleaver holds each channel's stream
  // (its header, then its frames) not yet in it, which goes in a block of each at a time.
  ChunkedFile file;
  StereoInterleaver interleaver;
  std::array<std::vector<std::int16_t>, 2> split;

  void Gather(bool last);
};

void VAGEncoder::State::Gather(bool last) {
  const auto append = [this](ByteView bytes, std::size_t zeros) {
    file.Append(bytes);
    file.AppendZeros(zeros);
  };
  if (channels == 1) {
    append(pipelines[0]->bytes(), 0);
  } else {
    interleaver.Add(pipelines[0]->bytes(), pipelines[1]->bytes(), append);
    if (last) interleaver.Finish(append);
  }
  for (const std::unique_ptr<ChannelPipeline>& pipeline : pipelines) pipeline->bytes().clear();
}

VAGEncoder::VAGEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VAGEncoder::VAGEncoder(VAGEncoder&&) noexcept = default;
VAGEncoder& VAGEncoder::operator=(VAGEncoder&&) noexcept = default;
VAGEncoder::~VAGEncoder() = default;

Result<VAGEncoder> VAGEncoder::Start(const PcmFormat& format, const EncoderSettings& settings) try {
  if (format.sample_rate == 0) return Error("the sample rate is 0");
  if (format.channels != 1 && format.channels != 2) {
    return Error("a VAG file holds one or two channels, not " + std::to_string(format.channels));
  }
  if (!wav_layout::ByteRateFits(format.sample_rate, format.channels)) {
    return Error("the sample rate of " + std::to_string(format.sample_rate) +
                 " Hz is too high: a WAV file of the sound could not give its byte rate");
  }
  if (settings.quality > kMaxEncoderQuality) {
    return Error("the quality is at most " + std::to_string(kMaxEncoderQuality));
  }
  if (format.loop) {
    if (Status loop = CheckLoop(*format.loop, format.frame_count); !loop) {
      return std::move(loop).error();
    }
  }
  auto state = std::make_unique<State>();
  state->name = std::string(NameField(format.name));
  state->sample_rate = format.sample_rate;
  state->channels = format.channels;
  state->loop = format.loop;
  state->settings = settings;
  if (format.loop) state->layout = LayOutLoop(*format.loop);
  for (std::uint16_t c = 0; c < format.channels; ++c) {
    state->pipelines.push_back(
        std::make_unique<ChannelPipeline>(format.loop, state->layout, settings.quality));
  }
  // Each channel's stream starts with its header, written once the sizes are known.
  if (format.channels == 1) state->file.AppendZeros(kHeaderSize);
  if (format.channels == 2) {
    const std::array<std::uint8_t, kHeaderSize> placeholder{};
    state->interleaver.Add(placeholder, placeholder, [](ByteView, std::size_t) {});
  }
  state->Gather(false);
  return VAGEncoder(std::move(state));
} catch (const std::bad_alloc&) {
  return OutOfMemoryError();
}

bool VAGEncoder::complete() const { return state_->loop && state_->frames_in > state_->loop->last; }

std::uint64_t VAGEncoder::frames_written() const { return state_->frames_in; }

Status VAGEncoder::Write(std::span<const std::int16_t> samples) try {
  State& state = *state_;
  if (state.failed) return Error("the encoder failed before");
  std::uint64_t frames = samples.size() / state.channels;
  const std::uint64_t offered = frames;
  if (state.loop) {
    frames = state.frames_in > state.loop->last
                 ? 0
                 : std::min<std::uint64_t>(frames, state.loop->last + 1 - state.frames_in);
  }
  const auto count = static_cast<std::size_t>(frames);
  if (state.channels == 1) {
    state.pipelines[0]->Take(samples.first(count));
  } else {
    for (std::size_t c = 0; c < 2; ++c) {
      state.split[c].resize(count);
      for (std::size_t i = 0; i < count; ++i) state.split[c][i] = samples[2 * i + c];
    }
    // The right channel on a thread of its own, where one can be started (WebAssembly without
    // threads has none): the channels are apart until Gather, so the bytes are the same.
    std::optional<std::thread> right;
    std::exception_ptr failure;
    if (state.settings.threads >= 2) {
      try {
        right.emplace([&] {
          try {
            state.pipelines[1]->Take(state.split[1]);
          } catch (...) {
            failure = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        right.reset();
      }
    }
    state.pipelines[0]->Take(state.split[0]);
    if (right) {
      right->join();
      if (failure) std::rethrow_exception(failure);
    } else {
      state.pipelines[1]->Take(state.split[1]);
    }
  }
  state.frames_in += offered;
  state.Gather(false);
  if (state.pipelines[0]->overflowed()) {
    state.failed = true;
    return Error("the sound is longer than a VAG file holds: its header's 32-bit size counts " +
                 std::to_string(kMaxChannelFrames * kSamplesPerFrame) + " sample frames at most");
  }
  return {};
} catch (const std::bad_alloc&) {
  state_->failed = true;
  return OutOfMemoryError();
}

Result<EncodedVAG> VAGEncoder::Finish() { return Finish(false); }
Result<EncodedVAG> VAGEncoder::FinishKept() { return Finish(true); }

std::uint64_t VAGEncoder::file_size() const { return state_->file.size(); }

Status VAGEncoder::WriteFile(const std::function<Status(ByteView)>& write) const {
  for (const std::vector<std::uint8_t>& chunk : state_->file.chunks()) {
    if (Status written = write(chunk); !written) return written;
  }
  return {};
}

Result<EncodedVAG> VAGEncoder::Finish(bool keep) try {
  State& state = *state_;
  if (state.failed) return Error("the encoder failed before");
  if (state.loop) {
    if (Status within = CheckLoop(*state.loop, state.frames_in); !within) {
      return std::move(within).error();
    }
  }
  for (const std::unique_ptr<ChannelPipeline>& pipeline : state.pipelines) pipeline->Finish();
  const std::uint64_t frames = state.pipelines[0]->frames();
  if (frames > kMaxChannelFrames) {
    return Error("the sound is longer than a VAG file holds: its header's 32-bit size counts " +
                 std::to_string(kMaxChannelFrames * kSamplesPerFrame) + " sample frames at most");
  }
  // The end marker: flags 7, after which a decoder reads nothing.
  for (const std::unique_ptr<ChannelPipeline>& pipeline : state.pipelines) {
    std::vector<std::uint8_t>& bytes = pipeline->bytes();
    bytes.resize(bytes.size() + kFrameSize, 0);
    bytes[bytes.size() - kFrameSize + 1] = adpcm::kEndMarker;
  }
  VAGHeader header;
  header.byte_order = state.settings.byte_order;
  header.data_size = static_cast<std::uint32_t>((frames + 1) * kFrameSize);
  header.sample_rate = state.sample_rate;
  std::copy(state.name.begin(), state.name.end(), header.name.begin());
  // Each channel's header heads its stream, which is still waiting where it is shorter than a
  // block; the file's first blocks otherwise.
  if (state.channels == 1) {
    WriteVAGHeader(header, state.file.At(0));
  } else {
    for (std::size_t c = 0; c < 2; ++c) {
      WriteVAGHeader(header, state.file.size() > c * kStereoBlockSize
                                 ? state.file.At(c * kStereoBlockSize)
                                 : state.interleaver.Waiting(c).data());
    }
  }
  state.Gather(true);
  EncodedVAG encoded;
  if (!keep) encoded.file = state.file.TakeWhole();
  encoded.frame_count = frames * kSamplesPerFrame;
  if (state.loop) {
    encoded.lead_in = state.layout.lead_in;
    encoded.loop_copies = state.layout.copies;
    const std::uint64_t first = state.loop->first + state.layout.lead_in;
    encoded.loop = SoundInfo::Loop{first, first + state.layout.length - 1};
  }
  state.failed = true;
  return encoded;
} catch (const std::bad_alloc&) {
  state_->failed = true;
  return OutOfMemoryError();
}

LoopCrossfade::LoopCrossfade(const SoundInfo::Loop& loop, std::uint64_t length,
                             std::uint16_t channels)
    : loop_(loop), length_(length), channels_(channels) {
  before_.reserve(static_cast<std::size_t>(length * channels));
}

Result<LoopCrossfade> LoopCrossfade::Make(const SoundInfo::Loop& loop, std::uint64_t length,
                                          std::uint16_t channels) try {
  const std::uint64_t loop_length = loop.last - loop.first + 1;
  if (length == 0) return Error("a crossfade of no sample frames blends nothing");
  if (length > loop_length || length > loop.first) {
    return Error("a crossfade of " + std::to_string(length) + " sample frames is longer than " +
                 (length > loop_length
                      ? "the loop's " + std::to_string(loop_length)
                      : "the " + std::to_string(loop.first) + " before the loop's start") +
                 ", which it blends");
  }
  return LoopCrossfade(loop, length, channels);
} catch (const std::bad_alloc&) {
  return OutOfMemoryError();
}

void LoopCrossfade::Apply(std::span<std::int16_t> samples) {
  const std::uint64_t frames = samples.size() / channels_;
  const std::uint64_t keep_from = loop_.first - length_;
  const std::uint64_t fade_from = loop_.last + 1 - length_;
  for (std::uint64_t f = 0; f < frames; ++f) {
    const std::uint64_t at = position_ + f;
    std::int16_t* frame = samples.data() + f * channels_;
    if (at >= keep_from && at < loop_.first)
      before_.insert(before_.end(), frame, frame + channels_);
    if (at < fade_from || at > loop_.last) continue;
    // Equal power, from the loop's own sample to the one `length` before its first; the same
    // bits on every machine (see SinPi).
    const double t = static_cast<double>(at - fade_from + 1) / static_cast<double>(length_);
    const double in = SinPi(t / 2);
    const double out = SinPi((1 - t) / 2);
    const std::int16_t* earlier = before_.data() + (at - fade_from) * channels_;
    for (std::uint16_t c = 0; c < channels_; ++c) {
      const double blended = out * frame[c] + in * earlier[c];
      frame[c] = static_cast<std::int16_t>(std::clamp(std::lround(blended), -32768L, 32767L));
    }
  }
  position_ += frames;
}

namespace {

// `samples` a block at a time through an encoder of `format`, each block blended where `blend`
// is given, `progress` (where given) told the sample frames encoded after each.
Result<EncodedVAG> EncodeInBlocks(const PcmFormat& format, const EncoderSettings& settings,
                                  std::span<const std::int16_t> samples, LoopCrossfade* blend,
                                  const std::function<void(std::uint64_t)>& progress) {
  Result<VAGEncoder> encoder = VAGEncoder::Start(format, settings);
  if (!encoder) return std::move(encoder).error();
  const std::size_t block = kWholeSoundBlockFrames * format.channels;
  std::vector<std::int16_t> blended;
  for (std::size_t at = 0; at < samples.size() && !encoder->complete(); at += block) {
    std::span<const std::int16_t> next = samples.subspan(at, std::min(block, samples.size() - at));
    if (blend != nullptr) {
      blended.assign(next.begin(), next.end());
      blend->Apply(blended);
      next = blended;
    }
    if (Status written = encoder->Write(next); !written) return std::move(written).error();
    if (progress) progress(encoder->frames_written());
  }
  return encoder->Finish();
}

}  // namespace

Result<EncodedVAG> EncodeVAG(const PcmSound& sound, const EncoderSettings& settings) {
  PcmFormat format;
  format.sample_rate = sound.sample_rate;
  format.channels = sound.channels;
  format.loop = sound.loop;
  format.name = sound.name;
  if (sound.channels != 0) format.frame_count = sound.samples.size() / sound.channels;
  return EncodeInBlocks(format, settings, sound.samples, nullptr, {});
}

namespace {

std::string Described(std::uint32_t sample_rate, std::uint16_t channels) {
  return std::to_string(sample_rate) + " Hz, " + (channels == 1 ? "mono" : "stereo");
}

}  // namespace

Result<SoundSlot> SlotOf(ByteView original) {
  Result<SoundInfo> info = InspectVAG(original);
  if (!info) return std::move(info).error();
  SoundSlot slot;
  // The decoder read the header, so there is one.
  const std::optional<VAGHeader> header = ReadVAGHeader(original.data());
  slot.byte_order = header->byte_order;
  slot.name = header->name;
  slot.info = *info;
  return slot;
}

Status CheckFitsSlot(std::uint32_t sample_rate, std::uint16_t channels, const SoundSlot& slot) {
  if (sample_rate == slot.info.sample_rate && channels == slot.info.channels) return {};
  return Error("the new sound is " + Described(sample_rate, channels) +
               " and the sound it replaces " +
               Described(slot.info.sample_rate, slot.info.channels) +
               ": a replacement must match it (convert it first)");
}

namespace {

// "0.97 s": `frames` at `rate`, to the hundredth of a second.
std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
  const std::uint64_t hundredths = rate == 0 ? 0 : (frames * 100 + rate / 2) / rate;
  const std::string fraction = std::to_string(100 + hundredths % 100).substr(1);
  return std::to_string(hundredths / 100) + "." + fraction + " s";
}

}  // namespace

Status CheckSlotLoopTakesOver(const SoundSlot& slot, std::uint64_t frames) {
  if (!slot.info.loop) return {};
  const SoundInfo::Loop& loop = *slot.info.loop;
  const std::uint32_t rate = slot.info.sample_rate;
  // The sound it replaces cut there already what came after its loop, which no pass plays.
  if (loop.last < frames && frames <= std::max(slot.info.frame_count, loop.last + 1)) return {};
  const std::string was = "the sound it replaces loops from " + Seconds(loop.first, rate) + " to " +
                          Seconds(loop.last + 1, rate) + " (" + Described(loop) + ")";
  const std::string is = "the new sound, without a loop of its own, ";
  if (frames <= loop.last) {
    return Error(was + ", and " + is + "ends before that loop does, at " + Seconds(frames, rate) +
                 " (" + std::to_string(frames) + " sample frames)");
  }
  return Error(was + ", and " + is + "runs on to " + Seconds(frames, rate) + " (" +
               std::to_string(frames) + " sample frames): that loop would cut it at " +
               Seconds(loop.last + 1, rate));
}

Status FitToSlot(const SoundSlot& slot, bool keep_slot_loop, PcmFormat& format,
                 EncoderSettings& settings) {
  if (Status fits = CheckFitsSlot(format.sample_rate, format.channels, slot); !fits) return fits;
  if (!format.loop && keep_slot_loop && slot.info.loop) {
    if (format.frame_count) {
      if (Status kept = CheckSlotLoopTakesOver(slot, *format.frame_count); !kept) return kept;
    }
    format.loop = slot.info.loop;
  }
  const auto* name = reinterpret_cast<const char*>(slot.name.data());
  format.name = std::string_view(name, slot.name.size());
  settings.byte_order = slot.byte_order;
  return {};
}

Result<EncodedVAG> EncodeForSlot(const PcmSound& sound, const SoundSlot& slot,
                                 const EncoderSettings& settings, bool keep_slot_loop) {
  SlotEncoding how;
  how.keep_slot_loop = keep_slot_loop;
  return EncodeForSlot(sound, slot, settings, how);
}

Result<EncodedVAG> EncodeForSlot(const PcmSound& sound, const SoundSlot& slot,
                                 const EncoderSettings& settings, const SlotEncoding& how) try {
  PcmFormat format;
  format.sample_rate = sound.sample_rate;
  format.channels = sound.channels;
  format.loop = sound.loop;
  if (sound.channels != 0) format.frame_count = sound.samples.size() / sound.channels;
  EncoderSettings in_order = settings;
  if (Status fitted = FitToSlot(slot, how.keep_slot_loop, format, in_order); !fitted) {
    return std::move(fitted).error();
  }
  std::optional<LoopCrossfade> blend;
  if (how.crossfade > 0) {
    if (!format.loop) return Error("a crossfade blends a loop, and the sound has none");
    Result<LoopCrossfade> made = LoopCrossfade::Make(*format.loop, how.crossfade, format.channels);
    if (!made) return std::move(made).error();
    blend.emplace(std::move(made).value());
  }
  return EncodeInBlocks(format, in_order, sound.samples, blend ? &*blend : nullptr, how.progress);
} catch (const std::bad_alloc&) {
  return OutOfMemoryError();
}

}  // namespace tonecrate
