// The cipher of protected netlist blocks: AES-256 under a key derived from a password, a check
// block in front, cipher blocks chained after encryption, and upper-case hexadecimal armour.
// The system only encrypts; every constant and order here binds whatever reads encrypted
// netlists, so none of them may change.
//
// A context is used by one thread at a time; contexts share only the constant tables.
#pragma once

#include "foundation/CStringU.h"
#include "platform/win/CStringT.h"

#include <cstddef>
#include <cstdint>

class TAesCipher {
public:
    static constexpr int BlockBytes = 16;
    static constexpr int KeyBytes = 32;
    static constexpr int RoundKeyBytes = 240;
    // Bytes of the buffer on one armour line (72 digits).
    static constexpr int ArmourLineBytes = 36;

    // Derives the key from the password and expands it (protection/KeyPattern.h); the empty
    // password keeps the base pattern as the key.
    explicit TAesCipher(const CStringU& password = CStringU());
    ~TAesCipher();
    TAesCipher(const TAesCipher&) = delete;
    TAesCipher& operator=(const TAesCipher&) = delete;

    // Replaces the key by 32 given bytes and expands it.
    void SetKey(const std::uint8_t* key);
    const std::uint8_t* GetKey() const { return mKey; }
    const std::uint8_t* GetRoundKeys() const { return mRoundKeys; }

    // The AES cipher on one block: the input block to the output block.
    void EncryptBlock();
    std::uint8_t* GetInputBlock() { return mIn; }
    const std::uint8_t* GetOutputBlock() const { return mOut; }

    // Fills the buffer with the encrypted check block and the chained cipher blocks of the data.
    // False only when the buffer cannot be allocated.
    bool EncryptBuffer(const std::uint8_t* data, std::size_t length);
    const std::uint8_t* GetBuffer() const { return mpBuffer; }
    std::uint64_t GetBufferSize() const { return mnBufferSize; }
    void FreeBuffer();

    // The text and its terminating zero byte, encrypted and armoured; empty when the buffer
    // cannot be allocated.
    CStringU EncryptToHex(const CStringU& text);

    // How bulk encryption runs: the portable cipher, or the processor's AES instructions on one
    // or on four blocks per instruction. All give the same bytes; the best one the processor
    // has is used, and tests lower the limit to compare them.
    enum TeEngine {
        EnginePortable = 0,
        EngineAesInstructions = 1,
        EngineWideAesInstructions = 2,
    };
    static void SetEngineLimit(TeEngine limit);
    static TeEngine GetEngine();

private:
    void ExpandKey();
    void EncryptPiecesPortable(const std::uint8_t* data, std::size_t length, std::uint8_t* out);

    std::uint8_t* mpBuffer = nullptr;
    std::uint64_t mnBufferSize = 0;
    std::int32_t mnRounds = 14;
    std::int32_t mnKeyWords = 8;
    std::uint8_t mRoundKeys[RoundKeyBytes] = {};
    std::uint8_t mKey[KeyBytes] = {};
    std::uint8_t mIn[BlockBytes] = {};
    std::uint8_t mOut[BlockBytes] = {};
    std::uint8_t mState[4][4] = {};
};

// The hexadecimal armour of a protected block's text under a password, both narrow text in the
// ANSI code page; the empty password selects the default password setting. Empty when the
// buffer cannot be allocated.
CString EncryptText(CString text, CString password);
