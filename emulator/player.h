#pragma once

#include "emulator/player_config.h"
#include "portio/port_io.h"
#include "portio/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace zunova::emulator {

// The emulated player: a strict peer of the printer-port wire protocol with NAND chips
// behind it. Each memory is a raw image file in the player's folder (byte address i of
// the memory at file offset i): "internal.img" and "card.img".
// The file whose presence in a player's folder means its cable is out.
inline constexpr const char* kUnpluggedFile = "unplugged";

class Player : public PortIo {
public:
    // Makes a new player in dir (created if missing) with blank, erased flash, replacing
    // any player or images already there. Refused when the folder or images cannot be made.
    static Result<std::unique_ptr<Player>> Create(const std::string& dir, const PlayerConfig& config);
    // The same, but never replaces a file: refused, leaving the folder as it was, when dir
    // already holds a configuration or an image.
    static Result<std::unique_ptr<Player>> CreateNew(const std::string& dir, const PlayerConfig& config);
    // Opens the player kept in dir. Refused when there is none or it is damaged.
    static Result<std::unique_ptr<Player>> Open(const std::string& dir);

    // What to do when the folder a program is pointed at does not exist.
    enum class MissingFolder { kRefuse, kCreate };
    // The player a program uses: the one kept in dir, or a new default player when dir is
    // an empty folder (or missing, with kCreate). A folder that holds anything else, images
    // without their configuration included, is refused and left untouched.
    static Result<std::unique_ptr<Player>> OpenFolder(const std::string& dir, MissingFolder missing);

    ~Player() override;

    void DlPortWritePortUchar(std::uint32_t port, std::uint8_t value) override;
    std::uint8_t DlPortReadPortUchar(std::uint32_t port) override;
    std::string Name() const override;

    const PlayerConfig& Config() const;
    const std::string& Dir() const;

    // Fault injection. An unplugged player answers nothing; plugging it back makes it wait
    // for the wake-up sequence again, as a real player that lost power would.
    void Unplug();
    void Plug();
    void UnplugAfter(std::uint64_t accesses);  // unplugs once that many further port accesses have been made
    std::uint64_t AccessCount() const;          // port accesses seen since the player was opened

    // The cable as zunova-emu unplug and plug set it for every program using the player:
    // while this file is in the player's folder, the player answers nothing. A running
    // player looks for it whenever a detection probes it, and every few thousand accesses.
    static Result<void> SetCableOut(const std::string& dir, bool out);
    // The clock that spaces those looks, the steady clock unless set; an empty one restores
    // it. A test that drives its own makes the next look due without waiting for it. Port
    // accesses keep their pace by the steady clock whatever is set here.
    using CableClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetCableClock(CableClock clock);

    // Sequences the player could not make sense of (and so ignored).
    std::uint64_t ProtocolErrors() const;

    // The raw flash of a memory (0 internal, 1 card), for the player's own firmware side and
    // for tests that damage images on purpose. Writing here bypasses the NAND rules.
    std::span<std::uint8_t> Memory(int memory);

    class Impl;

private:
    explicit Player(std::unique_ptr<Impl> impl);
    static Result<std::unique_ptr<Player>> Make(const std::string& dir, const PlayerConfig& config, bool replace);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zunova::emulator
