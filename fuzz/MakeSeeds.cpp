// Writes the large seeds of the fuzz targets into a folder: the shared
// hostile documents that fit the fuzzers' input length, as state blocks
// ("state") or as preset files ("preset"). Too large to keep in the
// repository, they are made afresh by every build.

#include "common/HostileDocuments.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: make-fuzz-seeds state|preset FOLDER MAXIMUM_LENGTH\n");
        return 2;
    }

    const std::string kind = argv[1], folder = argv[2];
    const auto maximumLength = std::stoul (argv[3]);
    auto documents = rivulen::test::hostile::cases();

    // The second example of the issue cut to the input length: as many
    // distinct attribute names as fit.
    documents.push_back (
        {"many distinct names",
         rivulen::test::hostile::document (rivulen::test::hostile::elementWithAttributes (maximumLength / 12)), false});

    int index = 0;

    for (const auto& document : documents)
    {
        std::string bytes;

        if (kind == "state")
        {
            const auto n = (std::uint32_t) document.text.size();
            bytes = "VC2!";

            for (int shift = 0; shift < 32; shift += 8)
                bytes += (char) ((n >> shift) & 0xff);

            bytes += document.text;
            bytes += '\0';
        }
        else
        {
            bytes = document.text;
        }

        if (bytes.size() > maximumLength)
            continue;

        std::ofstream (folder + "/hostile-" + std::to_string (++index) + (kind == "state" ? ".bin" : ".kp"),
                       std::ios::binary)
            .write (bytes.data(), (std::streamsize) bytes.size());
    }

    return 0;
}
