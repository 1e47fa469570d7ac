Resistive divider with a diode clamp
* Bias point of a 5 V supply divided by R1/R2, the lower node clamped by a diode to ground.
V1 vdd 0 DC 5
R1 vdd mid 1k
R2 mid 0 2k
D1 mid 0 dclamp
.model dclamp D(IS=1e-14 N=1)
.temp 50
.op
.end
