#pragma once

#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"

#include <memory>

namespace QVDeployment
{

// What a model builder has collected so far. Move-only; the state can be taken exactly once, so
// a builder produces at most one model object.
template <class TImpl>
class TBuilderState
{
public:
    TBuilderState() : state_(std::make_unique<TImpl>()) {}
    TBuilderState(TBuilderState&&) noexcept = default;
    TBuilderState& operator=(TBuilderState&&) noexcept = default;
    TBuilderState(const TBuilderState&) = delete;
    TBuilderState& operator=(const TBuilderState&) = delete;
    ~TBuilderState() = default;

    bool IsBuilt() const { return built_; }

    // The state being collected. A builder whose state was moved away or taken has none left.
    TImpl& Get()
    {
        if (!state_)
        {
            throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                                     QV_SITE(u"QVDeployment::TBuilderState::Get"));
        }
        return *state_;
    }

    // The collected state on the first call; null on every later one, so that each builder can
    // raise its own "rebuild" message.
    std::unique_ptr<TImpl> Take()
    {
        if (built_)
        {
            return nullptr;
        }
        Get();
        built_ = true;
        return std::move(state_);
    }

    // For a builder whose setters go on storing after Build(): the state, left in place, on the
    // first call (the caller moves out what the model takes); null on every later one.
    TImpl* MarkBuilt()
    {
        if (built_)
        {
            return nullptr;
        }
        TImpl& state = Get();
        built_ = true;
        return &state;
    }

private:
    std::unique_ptr<TImpl> state_;
    bool built_ = false;
};

} // namespace QVDeployment
