/*
 * Implements LinkConnection by recording each call's name in a shared LinkJournal, with every
 * frame sent and every report received. Open ignores the writer and sink and returns the flag
 * given at construction, so nothing reaches a device. The journal is held by shared_ptr, so a test
 * can still read it after the window destroys the link, and the destructor sets destroyed.
 */
#pragma once

#include "link/LinkConnection.h"

#include <memory>
#include <string>
#include <vector>

// A link that records what the window asks of it. Its journal outlives it,
// so a test can see that the window closed and destroyed it.
struct LinkJournal {
    std::vector<std::string> calls;
    std::vector<Bytes> sent;
    std::vector<Bytes> received;
    bool opened = false;
    bool closed = false;
    bool destroyed = false;
    bool quiet = false;
    int waitTimeout = 0;
};

class RecordingLink : public LinkConnection {
  public:
    RecordingLink(std::shared_ptr<LinkJournal> journal, bool openSucceeds)
        : journal_(std::move(journal)), openSucceeds_(openSucceeds) {}
    ~RecordingLink() override { journal_->destroyed = true; }

    bool Open(ReportWriter /*writer*/, LinkEventSink /*sink*/) override {
        journal_->calls.push_back("Open");
        journal_->opened = openSucceeds_;
        return openSucceeds_;
    }
    void Close() override {
        journal_->calls.push_back("Close");
        journal_->closed = true;
    }
    void Send(const Bytes& frame, bool append) override {
        // A send that does not append is logged as SendReplace.
        journal_->calls.push_back(append ? "Send" : "SendReplace");
        journal_->sent.push_back(frame);
    }
    void Receive(const std::uint8_t* data, int length) override {
        journal_->calls.push_back("Receive");
        journal_->received.emplace_back(data, data + length);
    }
    void SetWaitTimeout(int ms) override { journal_->waitTimeout = ms; }
    void SetQuiet(bool quiet) override { journal_->quiet = quiet; }

  private:
    std::shared_ptr<LinkJournal> journal_;
    bool openSucceeds_;
};
