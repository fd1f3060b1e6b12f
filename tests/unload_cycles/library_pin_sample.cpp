// A library for the library layer's test to load and keep.
extern "C" int library_pin_sample_value(void)
{
    return 7;
}
