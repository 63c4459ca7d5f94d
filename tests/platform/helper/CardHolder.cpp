// Mounts a card image in the turn its parent hands it and holds it until it is killed, as a card
// test is killed at a timeout. Usage: pixta_card_holder <exfat|vfat|ext4> <turn's descriptor>
// Prints "mounted <card folder>" once the card is mounted, or "skip <reason>" and ends.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "ScratchFileSystem.h"
#include "TestHome.h"
#include "TestUtil.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    // A home and runtime folder of its own, as every test program has: killed, it leaves them too.
    PrepareTestHome();
    PrepareTestRuntimeDir();
    const std::shared_ptr<TImageTurn> turn = AdoptImageTurn(std::atoi(argv[2]));
    TImageMount card(argv[1], ::geteuid(), ::getegid());
    if (!card.Mounted()) {
        std::printf("skip %s\n", card.Reason().c_str());
        return 0;
    }
    std::printf("mounted %s\n", card.Path().c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
