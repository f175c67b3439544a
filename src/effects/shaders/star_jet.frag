#version 330 core
// One jet quad: a streak along the star's axis, its texture scrolled
// outwards; the quads of the fan add up (each carries a share of the colour).
in vec2 v_UV;
in vec3 v_Local;
in vec3 v_World;
in vec3 v_Normal;
in vec3 v_View;

uniform float u_Time;
uniform vec4 _Color;
uniform float _Speed = 1.0;
// The star's right direction: the streak fades where the fan faces the viewer edge-on.
uniform vec4 _ParentRotation;
uniform sampler2D _Main;
uniform vec4 _Main_ST = vec4(1.0, 1.0, 0.0, 0.0);  // texture scale (xy) and offset (zw)

out vec4 fragColor;

void main() {
  float along = abs(v_UV.y * 2.0 - 1.0);        // 0 at the star, 1 at the tips
  vec2 uv = vec2(v_UV.x, along) * _Main_ST.xy + _Main_ST.zw;
  uv.y -= u_Time * _Speed;
  float streak = texture(_Main, uv).r;
  float across = 1.0 - abs(v_UV.x * 2.0 - 1.0);
  float fade = (1.0 - along) * across * across;
  float side = 1.0 - 0.5 * abs(dot(normalize(v_View), _ParentRotation.xyz));
  float k = streak * fade * side;
  fragColor = vec4(_Color.rgb * k, _Color.a * k);
}
