#include "cli/wav_encoding.h"

#include <string>
#include <utility>

#include "tonecrate/wav.h"

namespace cli {

tonecrate::Result<tonecrate::EncodedVAG> EncodeWavFile(tonecrate::ByteView wav_bytes,
                                                       const WavEncoding& encoding) {
  tonecrate::Result<tonecrate::WavSound> wav = tonecrate::ReadWAV(wav_bytes);
  if (!wav) return std::move(wav).error();
  if (wav->channels > 2) {
    return tonecrate::Error("the WAV file has " + std::to_string(wav->channels) +
                            " channels; a VAG file holds one or two");
  }
  tonecrate::PcmSound sound;
  sound.sample_rate = wav->sample_rate;
  sound.channels = wav->channels;
  sound.samples = wav->samples;
  sound.loop = encoding.no_loop ? std::nullopt : encoding.loop ? encoding.loop : wav->loop;
  const tonecrate::EncoderSettings settings{encoding.quality, encoding.byte_order};
  if (encoding.slot != nullptr) {
    return tonecrate::EncodeForSlot(sound, *encoding.slot, settings, !encoding.no_loop);
  }
  sound.name = encoding.name;
  return tonecrate::EncodeVAG(sound, settings);
}

}  // namespace cli
