// The object model the program is written in: persistent objects with Assign, components with an owner,
// a Name and a Tag, bindable events, and byte streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "SysUtils.h"

class TObject {
public:
    virtual ~TObject() = default;
    // The class name that messages such as "Cannot assign a %s to a %s" show.
    virtual std::string ClassName() const { return "TObject"; }
};

// Events are single bindable handlers, assigned and cleared like method pointers.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TStream;

// What DefineProperties registers: named binary properties with a reader and a writer.
class TFiler {
public:
    virtual ~TFiler() = default;
    // The object that the one being written is compared with, or nullptr.
    TObject* Ancestor = nullptr;
    virtual void DefineBinaryProperty(const std::string& Name, const std::function<void(TStream&)>& ReadData,
                                      const std::function<void(TStream&)>& WriteData, bool HasData) = 0;
};

class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }
    // Copies Source into this object; the default asks Source to fill it and fails when it cannot.
    virtual void Assign(TPersistent* Source);
    virtual void DefineProperties(TFiler& Filer) {}

protected:
    // Fills Dest from this object; the default raises the conversion error.
    virtual void AssignTo(TPersistent* Dest);
    friend class TPersistentAccess;
    // Lets one class call the protected AssignTo of another, as the class library's own classes do.
    static void CallAssignTo(TPersistent* Source, TPersistent* Dest) { Source->AssignTo(Dest); }
    [[noreturn]] void AssignError(TPersistent* Source);
};

// A binary-property filer that records every property it is offered: enough for
// the persistent "Data" properties and their tests.
class TPropertyRecorder : public TFiler {
public:
    struct Entry {
        std::string Name;
        std::function<void(TStream&)> Read;
        std::function<void(TStream&)> Write;
        bool HasData;
    };
    std::vector<Entry> Entries;
    void DefineBinaryProperty(const std::string& Name, const std::function<void(TStream&)>& ReadData,
                              const std::function<void(TStream&)>& WriteData, bool HasData) override
    {
        Entries.push_back({Name, ReadData, WriteData, HasData});
    }
};

enum TOperation { opInsert, opRemove };

// A component has an owner that frees it, a Name, a Tag, and tells the components
// that asked for it when it is freed.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    intptr_t Tag = 0;

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    TComponent* FindComponent(const std::string& AName) const;

    // AComponent's Notification(this, opRemove) runs when this component is freed.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation) {}

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    std::string ClassName() const override { return "TStream"; }
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    virtual int64_t Size();

    // Reads exactly Count bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* Buffer, int64_t Count);
    // Writes exactly Count bytes or raises EWriteError "Stream write error".
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source's position (Count 0: all of Source from its start).
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

class TMemoryStream : public TStream {
public:
    std::string ClassName() const override { return "TMemoryStream"; }
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t NewSize);
    void Clear();
    uint8_t* Memory() { return FData.data(); }
    const std::vector<uint8_t>& Bytes() const { return FData; }
    std::vector<uint8_t>& Bytes() { return FData; }
    // Loads a whole regular file; raises EFOpenError when it cannot be opened.
    void LoadFromFile(const std::string& FileName);
    void LoadFromStream(TStream& Stream);
    // Writes through the atomic writer: the target is replaced whole or not at all.
    void SaveToFile(const std::string& FileName) const;
    void SaveToStream(TStream& Stream) const;

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// A read-only stream over a regular file. Writing goes through TMemoryStream::SaveToFile
// or the atomic writer, never to the target in place. Small reads are served from a buffer of
// BufferSize bytes: a reader that takes a file a few bytes at a time (the fields of PNG chunks)
// makes one call to the system per buffer, not one per field.
class TFileStream : public TStream {
public:
    static constexpr size_t BufferSize = 65536;

    explicit TFileStream(const std::string& FileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    std::string ClassName() const override { return "TFileStream"; }
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override;
    const std::string& FileName() const { return FFileName; }
    // The open file's stamp now: taken before and after a read, it tells the file as it was read.
    TFileStamp Stamp() const { return FileStampOfFd(FHandle); }
    int Handle() const { return FHandle; }

private:
    // Reads into Buffer from the handle's position until Count bytes or the end of the file.
    int64_t ReadHandle(uint8_t* Buffer, int64_t Count);

    int FHandle = -1;
    std::string FFileName;
    // The handle's position; the buffer holds the FBuffered bytes before it, of which the first
    // FBufferUsed are read.
    int64_t FHandlePosition = 0;
    std::unique_ptr<uint8_t[]> FBuffer;
    size_t FBuffered = 0;
    size_t FBufferUsed = 0;
};
