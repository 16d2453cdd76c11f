#pragma once

// Runs a push parser on a thread of its own, so that parsing a large document overlaps with what
// the reader's caller does with the nodes. Internal to QVXml.
//
// The thread alone reads the stream and drives the parser from the moment this starts until it
// is destroyed. It hands the reader batches of complete node records (values copied, names the
// parser's interned strings, which live as long as the parser), at most a few at once. The
// parser's error record and the stream input are written by the thread only until it hands over
// the last batch; they may be read once that batch was received.

#include "QVXml/LibXml.h"
#include "QVXml/XmlPushParser.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace QVXml::LibXml
{

class CParseAhead
{
public:
    enum class EEnd
    {
        None,     // more batches follow
        Finished, // the document ended
        Refused,  // the parser reported its first error after these nodes
        Failed,   // the stream failed after these nodes
    };

    struct SBatch : CPushParser::SNodeQueue
    {
        EEnd end = EEnd::None;
        bool cutShort = false;      // Refused: the input ended inside the document
        std::exception_ptr failure; // Failed: the stream's exception
    };

    // parser, input and buffer must outlive this; the parser must not be used until it is destroyed.
    CParseAhead(CPushParser& parser, CStreamInput& input, std::vector<char>& buffer);
    CParseAhead(const CParseAhead&) = delete;
    CParseAhead& operator=(const CParseAhead&) = delete;
    // Stops the thread (it finishes the piece it is parsing) and waits for it.
    ~CParseAhead();

    // Waits for the next batch; the one before is taken back for reuse. Not called again after a
    // batch that ends the document.
    const SBatch& Next();

private:
    void Run();
    // Parses until some nodes are complete or the document ends.
    void Fill(SBatch& batch);

    CPushParser& parser_;
    CStreamInput& input_;
    std::vector<char>& buffer_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<SBatch> ready_;
    std::vector<SBatch> spare_;
    SBatch current_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace QVXml::LibXml
