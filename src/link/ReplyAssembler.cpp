#include "link/ReplyAssembler.h"

#include "link/LinkLog.h"

void ReplyAssembler::SetMode(std::uint8_t mode) {
    if (mode != mode_) DropPartial("the unit's mode changed");
    mode_ = mode;
}

void ReplyAssembler::BeginReport(std::span<const std::uint8_t> report) {
    restOfReportDropped_ = false;
    if (mode_ == frame::kFramed && frame::StartsWithReplyHeader(report)) {
        DropPartial("a new frame began");
    }
}

void ReplyAssembler::EndReport() {
    if (reply_.empty()) return;
    if (carriedOver_) {
        DropPartial("the next report did not complete it");
    } else {
        carriedOver_ = true;
    }
}

void ReplyAssembler::DropPartial(const char* why) {
    if (reply_.empty()) return;
    qCDebug(lcLink) << "dropping a partial reply of" << reply_.size() << "bytes:" << why;
    Clear();
}

void ReplyAssembler::Clear() {
    reply_.clear();
    carriedOver_ = false;
}

bool ReplyAssembler::Add(std::uint8_t byte) {
    if (restOfReportDropped_) return false;
    bool complete = false;
    switch (mode_) {
        case frame::kRaw:
            complete = AddRaw(byte);
            break;
        case frame::kFramed:
            complete = AddFramed(byte);
            break;
        default:
            return false;
    }
    // What follows in this report is the tail of a reply that did not fit
    // its own report, not the start of another.
    if (complete && carriedOver_) restOfReportDropped_ = true;
    return complete;
}

bool ReplyAssembler::AddRaw(std::uint8_t byte) {
    // Only a framed leftover can be this long; it would never reach 64 again.
    if (reply_.size() >= frame::kUnframedReplyBytes) Clear();
    reply_.push_back(byte);
    return reply_.size() == frame::kUnframedReplyBytes;
}

bool ReplyAssembler::AddFramed(std::uint8_t byte) {
    if (!FramedPrefixValid()) Clear();
    if (reply_.empty() && byte != frame::kDle) return false;
    // A lone DLE waits for its STX; other bytes after it are noise.
    if (reply_.size() == 1 && byte != frame::kStx) return false;
    reply_.push_back(byte);
    return reply_.size() > frame::kLengthOffset &&
           reply_.size() == frame::FrameBytes(reply_[frame::kLengthOffset]);
}

// False for a raw leftover that does not begin a frame, or one already past
// the length its LEN byte announces: neither can complete as a frame.
bool ReplyAssembler::FramedPrefixValid() const {
    if (reply_.empty()) return true;
    if (reply_[0] != frame::kDle) return false;
    if (reply_.size() >= 2 && reply_[1] != frame::kStx) return false;
    return reply_.size() <= frame::kLengthOffset ||
           reply_.size() < frame::FrameBytes(reply_[frame::kLengthOffset]);
}
