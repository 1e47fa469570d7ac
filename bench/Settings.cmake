varkon_bench(bench_settings SOURCES SettingsBench.cpp LIBS varkon_app)
