# What the product is, spelled once: the build takes it from here for the
# bundles and the generated header parameters/ProductInfo.h, and the scripts
# read the name and the maker from here.
set(RIVULEN_VERSION "2.0.4")
set(RIVULEN_MANUFACTURER "Korvalis")
set(RIVULEN_MANUFACTURER_WEBSITE "https://korvalis.example")
set(RIVULEN_PRODUCT_NAME "Rivulen v2")
set(RIVULEN_LV2_URI "https://korvalis.example/plugins/rivulen-v2")
