// Runs the installed ferrow.p (its path the only argument) with the installed
// host kit's geometry host on a scene built in code: two copies of one
// triangle, of which the clean-up keeps one. Exit 0 when it did.
#include <geometry_host.h>
#include <module_file.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    testkit::ModuleFile ferrow(argv[1]);
    testkit::GeometryHost host;
    testkit::MeshView twice;
    twice.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    twice.polygons = {{0, 1, 2}, {0, 1, 2}};
    if (!ferrow.ok() || !host.set_layer(1, twice) || host.activate(ferrow) != ACTIVATE_OK) {
        std::fprintf(stderr, "hostkit_smoke: %s%s\n", ferrow.error().c_str(), host.error().c_str());
        return 1;
    }
    testkit::MeshView after = host.mesh();
    std::printf("hostkit_smoke: %zu points, %zu polygons\n", after.point_count(),
                after.polygon_count());
    return after.point_count() == 3 && after.polygon_count() == 1 ? 0 : 3;
}
