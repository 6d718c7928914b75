// orellin-lv2-ttl FILE: corrects, in place, the dsp.ttl JUCE writes into an LV2 bundle.
#include "TtlFix.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: orellin-lv2-ttl DSP_TTL\n";
        return 2;
    }

    std::ifstream in (argv[1], std::ios::binary);
    if (!in.is_open())
    {
        std::cerr << "orellin-lv2-ttl: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    const auto fixed = tv::lv2ttl::fixDspTtl (text.str());
    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out << fixed;
    out.close();
    if (!out)
    {
        std::cerr << "orellin-lv2-ttl: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
