A gain block of ngspice's code models, which its standard initialisation loads
V1 in 0 SIN(0 1 1k)
R1 in 0 1k
A1 in out amp
.model amp gain(gain=2.5 out_offset=0.1)
R2 out 0 1k
.tran 10u 1m
.meas tran vmax MAX v(out)
.meas tran vmin MIN v(out)
.end
