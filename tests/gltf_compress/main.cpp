// gltf_compress IN.glb OUT.glb draco|draco-edgebreaker|meshopt: the compressed
// twin of an uncompressed GLB, for the command-line tests.
#include <fstream>
#include <iostream>
#include <sstream>

#include "compress.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: gltf_compress IN.glb OUT.glb draco|draco-edgebreaker|meshopt\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    gltf_compress::Glb glb = gltf_compress::parse_glb(bytes.str());
    const std::string how = argv[3];
    if (how == "meshopt")
        gltf_compress::meshopt(glb);
    else
        gltf_compress::draco(glb, how == "draco-edgebreaker");
    std::ofstream(argv[2], std::ios::binary) << gltf_compress::glb_bytes(glb);
    return 0;
}
