RC low-pass driven by a sine: its Fourier analysis and an ASCII plot
V1 in 0 SIN(0 1 1k)
R1 in out 1k
C1 out 0 100n
.tran 10u 5m
.four 1k v(out)
.plot tran v(out)
.end
