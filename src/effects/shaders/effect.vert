#version 330 core
// Shared vertex stage of the star's layers: the quad in world space, with
// its uv, its object-space position and the view direction for the fragment stage.
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_UV;

uniform mat4 u_Model;
uniform mat4 u_ViewProj;
uniform vec3 u_CameraPos;

out vec2 v_UV;
out vec3 v_Local;
out vec3 v_World;
out vec3 v_Normal;
out vec3 v_View;

void main() {
  vec4 world = u_Model * vec4(a_Position, 1.0);
  v_UV = a_UV;
  v_Local = a_Position;
  v_World = world.xyz;
  v_Normal = normalize(mat3(u_Model) * a_Normal);
  v_View = normalize(u_CameraPos - world.xyz);
  gl_Position = u_ViewProj * world;
}
