#pragma once
// Encoder and decoder interfaces of the codecs this library codes itself (AAC-LC and L16), with their
// result notifications. A coder is used by one channel, under that channel's lock.

class IXAudEncoderNotify {
 public:
  virtual ~IXAudEncoderNotify() = default;
  virtual void OnEncoded(const unsigned char* data, int length) = 0;
};

class IXAudEncoder {
 public:
  virtual ~IXAudEncoder() = default;
  virtual int Open(int sampleRate, int samplesPerFrame, int bitRate, int reserved) = 0;
  virtual void Close() = 0;
  virtual int Encode(short* samples, int count) = 0;
};

class IXAudDecoderNotify {
 public:
  virtual ~IXAudDecoderNotify() = default;
  virtual void OnDecoded(short* samples, int count, int sampleRate, int lossFlag) = 0;
};

class IXAudDecoder {
 public:
  virtual ~IXAudDecoder() = default;
  virtual int Open(int sampleRate, int samplesPerFrame, int bitRate, int reserved) = 0;
  virtual void Close() = 0;
  // lossFlag: non-zero when packets were lost just before this one.
  virtual int Decode(const unsigned char* data, int length, int lossFlag) = 0;
};

IXAudEncoder* CreateAACEncoder(IXAudEncoderNotify* notify);
IXAudDecoder* CreateAACDecoder(IXAudDecoderNotify* notify);
IXAudEncoder* CreateL16Encoder(IXAudEncoderNotify* notify);
IXAudDecoder* CreateL16Decoder(IXAudDecoderNotify* notify);
// Codec families the low-level engine codes itself: no coder here.
IXAudEncoder* CreateEngineCodedEncoder(IXAudEncoderNotify* notify);
IXAudDecoder* CreateEngineCodedDecoder(IXAudDecoderNotify* notify);

// The coder of this library for a codec id, or null (every id but 35 for AAC yields none).
IXAudEncoder* CreateEncoderForCodec(int codecId, IXAudEncoderNotify* notify);
IXAudDecoder* CreateDecoderForCodec(int codecId, IXAudDecoderNotify* notify);
