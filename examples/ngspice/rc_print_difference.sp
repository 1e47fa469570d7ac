RC driven by a sine: a voltage between two nodes printed, plotted and analysed
V1 in 0 SIN(0 1 100k)
R1 in out 1k
C1 out 0 1n
.tran 1u 20u
.print tran v(in,out) i(V1)
.plot tran v(in,out)
.four 100k v(in,out)
.end
