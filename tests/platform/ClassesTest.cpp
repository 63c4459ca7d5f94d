// Persistent objects, components and streams.
#include <gtest/gtest.h>

#include "Classes.h"

namespace {
class TWatcher : public TComponent {
public:
    using TComponent::TComponent;
    std::vector<TComponent*> Removed;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        if (Operation == opRemove)
            Removed.push_back(AComponent);
    }
};
}  // namespace

TEST(Components, OwnerFreesAndFreedComponentsNotify)
{
    TWatcher watcher;
    auto* owner = new TComponent;
    auto* child = new TComponent(owner);
    child->SetName("Panel1");
    child->Tag = 5;
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->FindComponent("PANEL1"), child);
    child->FreeNotification(&watcher);
    delete owner;  // frees the child, which tells the watcher
    ASSERT_EQ(watcher.Removed.size(), 1u);
    EXPECT_EQ(watcher.Removed[0], child);
}

TEST(Persistent, AssignWithoutSupportRaisesConversionError)
{
    TComponent a, b;
    try {
        a.Assign(&b);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TComponent to a TComponent");
    }
}

TEST(Streams, MemoryStreamReadWriteSeek)
{
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    s.SetPosition(2);
    char buf[3] = {};
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
    try {
        s.ReadBuffer(buf, 2);
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    EXPECT_EQ(s.Seek(-1, soEnd), 5);
    TMemoryStream copy;
    copy.CopyFrom(s, 0);
    EXPECT_EQ(copy.Bytes(), s.Bytes());
}
