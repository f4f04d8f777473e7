#include "link/ReplyAssembler.h"

#include "protocol/FrameCodec.h"

bool ReplyAssembler::Add(std::uint8_t byte) {
    switch (mode_) {
        case frame::kRaw:
            return AddRaw(byte);
        case frame::kFramed:
            return AddFramed(byte);
        default:
            return false;
    }
}

bool ReplyAssembler::AddRaw(std::uint8_t byte) {
    // Only a framed leftover can be this long; it would never reach 64 again.
    if (reply_.size() >= frame::kUnframedReplyBytes) reply_.clear();
    reply_.push_back(byte);
    return reply_.size() == frame::kUnframedReplyBytes;
}

bool ReplyAssembler::AddFramed(std::uint8_t byte) {
    if (!FramedPrefixValid()) reply_.clear();
    if (reply_.empty() && byte != frame::kDle) return false;
    // A lone DLE waits for its STX; other bytes after it are noise.
    if (reply_.size() == 1 && byte != frame::kStx) return false;
    reply_.push_back(byte);
    return reply_.size() > frame::kLengthOffset &&
           reply_.size() == std::size_t{reply_[frame::kLengthOffset]} + frame::kEnvelopeBytes;
}

// False for a raw leftover that does not begin a frame, or one already past
// the length its LEN byte announces: neither can complete as a frame.
bool ReplyAssembler::FramedPrefixValid() const {
    if (reply_.empty()) return true;
    if (reply_[0] != frame::kDle) return false;
    if (reply_.size() >= 2 && reply_[1] != frame::kStx) return false;
    return reply_.size() <= frame::kLengthOffset ||
           reply_.size() < std::size_t{reply_[frame::kLengthOffset]} + frame::kEnvelopeBytes;
}
